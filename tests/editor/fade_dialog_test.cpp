// F2: the fade options.
#include "editor/table_view.h"
#include "console/console.h"
#include "kit/window.h"
#include "tests/support/editor_harness.h"

namespace {

class FadeDialogTest : public EditorTest {
 protected:
  // Which of the three labels of a line is marked red, -1 if not exactly one.
  static int markedMode(int line) {
    int found = -1;
    // Fields of four cells: with the text starting at column 27, NADA begins at 27 + 17 = 44,
    // while IN stands at 50 and its field takes in the space before it.
    const int columns[3] = {44, 49, 54};
    for (int m = 0; m < 3; ++m)
      if (attrRun(line, columns[m], 4) == 0x4F) found = found < 0 ? m : -2;
    return found < 0 ? -1 : found;
  }
  static int selectedRow() {
    // The lengths are those of the captions, "Fade de Entrada" with 15 cells and "Fade de Salida"
    // with 14. Both or neither highlighted gives -1.
    const bool in = attrRun(14, 27, 15) == 0x2F, out = attrRun(15, 27, 14) == 0x2F;
    return in == out ? -1 : (in ? 0 : 1);
  }
};

TEST_F(FadeDialogTest, FirstOpeningShowsNadaOnBothRows) {
  press({F2, Keys([] {
           EXPECT_EQ(text(14, 27, 30), "Fade de Entrada  NADA  IN  OUT");
           EXPECT_EQ(text(15, 27, 30), "Fade de Salida   NADA  IN  OUT");
           EXPECT_EQ(attrRun(13, 26, 33), 0x5F);  // top border, kit row 12
           // The shadow lies one line below the window and two columns to the right of its left
           // edge.
           EXPECT_EQ(attrRun(17, 28, 33), 0x08);  // shadow below
           EXPECT_EQ(markedMode(14), 0);
           EXPECT_EQ(markedMode(15), 0);
           EXPECT_EQ(selectedRow(), 0);
           EXPECT_EQ(attrRun(14, 49, 4), 0x5F);
         }),
         Esc});
  EXPECT_EQ(openWindowCount(), 0);
}

TEST_F(FadeDialogTest, KeysStepTheSelectedRow) {
  const struct {
    std::initializer_list<Keys> keys;
    // Modes count 0 to 2 and wrap, so three Rights from 0 end at 0 and one Left gives 2. The
    // cursor wraps between the two rows as well: Down, Left, Down, Right sets the second row to 2,
    // then the first to 1.
    int in, out, cursor;
  } cases[] = {
      {{Right}, 1, 0, 0},
      {{Right, Right, Right}, 0, 0, 0},
      {{Left}, 2, 0, 0},
      {{Up, Right, Right}, 0, 2, 1},
      {{Down, Left, Down, Right}, 1, 2, 0},
      {{Up, Up, Enter, 'x', Right}, 1, 0, 0},
  };
  for (const auto& c : cases) {
    // The settings outlive the dialog, so each case needs a fresh start to count from 0.
    SetUp();
    std::vector<Keys> keys{F2};
    keys.insert(keys.end(), c.keys);
    keys.push_back(Keys([&] {
      EXPECT_EQ(markedMode(14), c.in);
      EXPECT_EQ(markedMode(15), c.out);
      EXPECT_EQ(selectedRow(), c.cursor);
    }));
    keys.push_back(Esc);
    press(keys);
    // Esc closes the dialog but keeps what was chosen.
    EXPECT_EQ(fadeSettings.fadeIn, c.in);
    EXPECT_EQ(fadeSettings.fadeOut, c.out);
    EXPECT_EQ(fadeCursor, c.cursor);
  }
}

TEST_F(FadeDialogTest, ReopeningShowsTheSameMarks) {
  // Taken before F2, to show that closing puts back every cell, characters and attributes alike.
  const std::vector<uint8_t> table(textScreen.cells, textScreen.cells + TextScreenBytes);
  press({F2, Up, Left, Esc});
  EXPECT_EQ(std::vector<uint8_t>(textScreen.cells, textScreen.cells + TextScreenBytes), table);
  press({F2, Keys([] {
           EXPECT_EQ(markedMode(14), 0);
           EXPECT_EQ(markedMode(15), 2);
           EXPECT_EQ(selectedRow(), 1);
         }),
         Esc});
}

}  // namespace
