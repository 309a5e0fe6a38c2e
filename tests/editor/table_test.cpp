// The table on screen: start-up, moving the highlight, scrolling, Insert and Delete.
#include <cstring>

#include "console/console.h"
#include "editor/rows.h"
#include "editor/table_view.h"
#include "tests/support/editor_harness.h"

namespace {

// Text attributes hold the background in the high four bits and the foreground in the low four:
// bright white on magenta for the highlight, on cyan otherwise.
constexpr uint8_t Highlight = 0x5F, Normal = 0x3F;

class TableTest : public EditorTest {
 protected:
  // Rows [0, n) as distinct sound rows whose names tell them apart.
  static void numberRows(int n) {
    // Changes the table only, not the screen; rows from n on keep what they had.
    for (int i = 0; i < n; ++i) {
      ScriptRow& row = scriptTable.rows[i];
      row.used = 1;
      row.code = static_cast<uint8_t>(InstructionCode::PlaySound);
      std::snprintf(row.fileName, sizeof row.fileName, "/s/R%d.VOC", i);
    }
  }
  static std::string nameIn(int row) { return scriptTable.rows[row].fileName; }
  // Gives 0 when no line is highlighted, which no table line can be mistaken for, and -1 when more
  // than one is, since a find after the first sets -1 and later ones keep it.
  static int highlightedLine() {
    int found = 0;
    for (int line = 8; line <= 20; ++line)
      if (attrRun(line, 21, 18) == Highlight) found = found ? -1 : line;
    return found;
  }
};

TEST_F(TableTest, StartUpShowsTheImageWithRowZeroHighlighted) {
  EXPECT_EQ(text(8, 21, 18), std::string(18, ' '));
  EXPECT_EQ(attrRun(8, 21, 18), Highlight);
  // Nothing else of the table is drawn: the file cell keeps the stripes of the image.
  EXPECT_EQ(attrRun(8, 40, 12), 0x3F);
  EXPECT_EQ(attrRun(9, 21, 18), 0x3F);
  EXPECT_EQ(attrRun(9, 40, 12), 0x34);
  EXPECT_FALSE(cursorVisible());
}

TEST_F(TableTest, DownInsertAndDeleteDoNothingOnTheEmptyTable) {
  // The whole screen is compared, so a stray change outside the table would show as well.
  const std::vector<uint8_t> before(textScreen.cells, textScreen.cells + TextScreenBytes);
  press({Down, Insert, Delete, 'x', Keys(std::vector<int>{0, 61})});
  EXPECT_EQ(std::vector<uint8_t>(textScreen.cells, textScreen.cells + TextScreenBytes), before);
  EXPECT_EQ(usedRowCount(scriptTable), 0);
  EXPECT_TRUE(tones().empty());
}

TEST_F(TableTest, DownStopsOnTheFirstUnusedRow) {
  numberRows(3);
  redrawVisibleRows();
  press({Down, Down, Down, Down, Down});
  EXPECT_EQ(currentRow(), 3);
  EXPECT_EQ(highlightedLine(), 11);
  EXPECT_EQ(text(10, 40, 12), "R2.VOC      ");
  EXPECT_EQ(attrRun(10, 21, 18), Normal);
}

TEST_F(TableTest, ScrollsAtBothEnds) {
  numberRows(20);
  redrawVisibleRows();
  press({Up});
  EXPECT_EQ(currentRow(), 0);
  EXPECT_EQ(highlightedLine(), 8);

  for (int i = 0; i < 14; ++i) press({Down});
  EXPECT_EQ(tableView.scrollOffset, 2);
  EXPECT_EQ(tableView.cursorRow, 12);
  EXPECT_EQ(text(8, 40, 12), "R2.VOC      ");
  EXPECT_EQ(text(20, 40, 12), "R14.VOC     ");
  EXPECT_EQ(highlightedLine(), 20);

  // On the way back the highlight first climbs to the top line and only then does the table
  // scroll, which takes the same fourteen presses.
  for (int i = 0; i < 14; ++i) press({Up});
  EXPECT_EQ(tableView.scrollOffset, 0);
  EXPECT_EQ(tableView.cursorRow, 0);
  EXPECT_EQ(text(8, 40, 12), "R0.VOC      ");
  EXPECT_EQ(text(20, 40, 12), "R12.VOC     ");
  EXPECT_EQ(highlightedLine(), 8);
}

TEST_F(TableTest, TheLastRowOfAFullTableIsTheEnd) {
  numberRows(TableRows);
  for (int i = 0; i < 205; ++i) press({Down});
  // 200 rows less the 13 visible ones. With no unused row to stop on, the highlight ends on row
  // 187 + 12 = 199 and the spare presses do nothing.
  EXPECT_EQ(tableView.scrollOffset, 187);
  EXPECT_EQ(currentRow(), 199);
  EXPECT_EQ(text(8, 40, 12), "R187.VOC    ");
  EXPECT_EQ(text(20, 40, 12), "R199.VOC    ");
  // No 201st row: Insert changes nothing.
  press({Insert});
  EXPECT_EQ(nameIn(199), "/s/R199.VOC");
  EXPECT_EQ(nameIn(0), "/s/R0.VOC");
}

TEST_F(TableTest, InsertInTheMiddleMovesTheRestDown) {
  numberRows(5);
  press({Down, Down, Insert});
  EXPECT_TRUE(scriptTable.rows[2].used);
  // The new row is used but holds no instruction yet, so it counts in the block and is drawn
  // blank.
  EXPECT_EQ(scriptTable.rows[2].code, 0);
  EXPECT_EQ(nameIn(2), "");
  EXPECT_EQ(nameIn(3), "/s/R2.VOC");
  EXPECT_EQ(nameIn(5), "/s/R4.VOC");
  EXPECT_FALSE(scriptTable.rows[6].used);
  EXPECT_EQ(highlightedLine(), 10);
  EXPECT_EQ(text(10, 40, 12), std::string(12, ' '));
  EXPECT_EQ(text(11, 40, 12), "R2.VOC      ");
}

TEST_F(TableTest, InsertOnTheLastUsedRowAndOnTheUnusedRow) {
  numberRows(2);
  press({Down, Insert});
  EXPECT_EQ(usedRowCount(scriptTable), 3);
  EXPECT_EQ(nameIn(2), "/s/R1.VOC");
  // Inserting here would leave the new row where a fresh one can be filled in anyway, so the count
  // stays at 3.
  press({Down, Down, Insert});  // now on row 3, unused
  EXPECT_EQ(usedRowCount(scriptTable), 3);
}

TEST_F(TableTest, DeleteInTheMiddleAndAtTheEnd) {
  numberRows(5);
  press({Down, Delete});
  EXPECT_EQ(usedRowCount(scriptTable), 4);
  EXPECT_EQ(nameIn(1), "/s/R2.VOC");
  EXPECT_EQ(nameIn(3), "/s/R4.VOC");
  EXPECT_EQ(text(9, 40, 12), "R2.VOC      ");
  // Row 4 was the last one and has moved up, so its old line must be wiped.
  EXPECT_EQ(text(12, 40, 12), std::string(12, ' '));

  press({Down, Down, Delete});  // row 3, the last used row
  EXPECT_EQ(usedRowCount(scriptTable), 3);
  EXPECT_FALSE(scriptTable.rows[3].used);
  EXPECT_EQ(nameIn(3), "");
  // The highlight stays where it was, now on the first unused row, and so Down has nowhere to go.
  EXPECT_EQ(currentRow(), 3);
  press({Down});
  EXPECT_EQ(currentRow(), 3);
}

TEST_F(TableTest, DeleteInAFullTableEmptiesRow199Only) {
  numberRows(TableRows);
  press({Down, Down, Down, Delete});
  EXPECT_EQ(nameIn(2), "/s/R2.VOC");
  EXPECT_EQ(nameIn(3), "/s/R4.VOC");
  // Row 199 has no row below it to copy from, so it has to be cleared separately or R199 would be
  // there twice.
  EXPECT_EQ(nameIn(198), "/s/R199.VOC");
  EXPECT_FALSE(scriptTable.rows[199].used);
  EXPECT_EQ(nameIn(199), "");
}

TEST_F(TableTest, InsertAndDeleteBehindABrokenBlock) {
  numberRows(5);
  scriptTable.rows[2].used = 0;  // a cancelled file choice broke the block here
  // Set directly, as Down would stop at the gap in row 2. Insert then fills that gap with an empty
  // row instead of moving anything, so row 4 keeps its file.
  tableView.cursorRow = 4;
  press({Insert});
  EXPECT_TRUE(scriptTable.rows[2].used);
  EXPECT_EQ(nameIn(2), "");
  EXPECT_EQ(nameIn(4), "/s/R4.VOC");

  scriptTable.rows[2].used = 0;
  // Delete, unlike Insert, works on the highlighted row even behind the gap: row 4 is cleared and
  // row 3 is left alone.
  press({Delete});
  EXPECT_FALSE(scriptTable.rows[4].used);
  EXPECT_EQ(nameIn(4), "");
  EXPECT_EQ(nameIn(3), "/s/R3.VOC");
}

TEST(RowCells, FileCellShowsBaseNameAndExtension) {
  // The cell has room for eight characters, a dot and three more, so longer names and extensions
  // are cut. Both kinds of slash end a folder.
  const struct {
    const char* stored;
    const char* shown;
  } cases[] = {
      {"C:\\SONIDOS\\GONG.VOC", "GONG.VOC"}, {"/home/ana/sonidos/gong.voc", "gong.voc"},
      {"relative/NOEXT", "NOEXT"},           {"/x/averyverylongname.fli", "averyver.fli"},
      {"/x/name.longext", "name.lon"},       {"GONG.VOC", "GONG.VOC"},
  };
  for (const auto& c : cases) EXPECT_EQ(fileCellText(c.stored), c.shown) << c.stored;
}

TEST_F(TableTest, RowDrawingShowsEachCodeAndHighlightKeepsUnprintedCells) {
  ScriptRow& row = scriptTable.rows[0];
  row.used = 1;
  row.code = static_cast<uint8_t>(InstructionCode::StopSound);
  std::strcpy(row.fileName, "/a/OLD.FLI");  // left over from an earlier animation
  std::strcpy(row.repeatText, "3");
  drawRowNormal();
  EXPECT_EQ(text(8, 21, 18), "Parar Sonido      ");
  EXPECT_EQ(text(8, 40, 12), "OLD.FLI     ");
  // The stored count is hidden, not erased: it shows again below once the row plays an animation.
  EXPECT_EQ(text(8, 55, 3), "   ");

  row.code = static_cast<uint8_t>(InstructionCode::PlayAnimation);
  drawRowHighlight();
  EXPECT_EQ(text(8, 21, 18), "Ejec. Animaci\xA2n   ");
  EXPECT_EQ(text(8, 55, 3), "  3");
  EXPECT_EQ(attrRun(8, 21, 18), Highlight);
  EXPECT_EQ(attrRun(8, 40, 12), Highlight);
  EXPECT_EQ(attrRun(8, 55, 3), Highlight);
  EXPECT_EQ(attr(8, 39), 0x3F);  // the column rule between the cells is the image's

  // With no file and no count, the highlight leaves those cells as they were.
  row.fileName[0] = 0;
  row.code = static_cast<uint8_t>(InstructionCode::WaitSound);
  // Needed first to take the earlier highlight off the file and count cells; the highlight alone
  // would leave them as they were.
  drawRowNormal();
  drawRowHighlight();
  EXPECT_EQ(text(8, 21, 18), "Espera al Sonido  ");
  EXPECT_EQ(attrRun(8, 21, 18), Highlight);
  EXPECT_EQ(attrRun(8, 40, 12), Normal);
  EXPECT_EQ(attrRun(8, 55, 3), Normal);

  row.code = 1;
  drawRowNormal();
  EXPECT_EQ(text(8, 21, 18), "Terminaci\xA2n       ");
  row.code = 9;  // no instruction has it: a blank cell
  drawRowNormal();
  EXPECT_EQ(text(8, 21, 18), std::string(18, ' '));
}

}  // namespace
