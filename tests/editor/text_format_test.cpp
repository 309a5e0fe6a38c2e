// The editor's formatText, which the 16-bit build has in place of the C library's
// snprintf: the same text as snprintf for every form the editor's texts use.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>

#include "editor/text_format.h"

namespace {

TEST(FormatText, AsSnprintfForTheFormsTheEditorUses) {
  char ours[128], theirs[128];
#define SAME(...)                                                      \
  do {                                                                 \
    const int a = formatText(ours, sizeof ours, __VA_ARGS__);          \
    const int b = std::snprintf(theirs, sizeof theirs, __VA_ARGS__);   \
    EXPECT_EQ(std::string(ours), std::string(theirs)) << #__VA_ARGS__; \
    EXPECT_EQ(a, b) << #__VA_ARGS__;                                   \
  } while (0)
  SAME("Fila %d: Veces %ld no es de 1 a 255; se usa %ld.", 12, -999L, 1L);
  SAME("%s%s", "No se puede crear ", "SHOW.exe");
  SAME("El nombre no admite \"%c\".", '*');
  SAME("[%3u] [%-12s] [%12s] [%5d] [%-5d]", 7u, "GONG.VOC", "A.FLI", -42, 42);
  SAME("%d %d %ld %lu", INT_MIN, INT_MAX, LONG_MIN, ULONG_MAX);
  SAME("Fila %d: no se puede leer %%s%%s.", 200);
  SAME("100%% Compilado.");
  SAME("%s", "");
#undef SAME
}

TEST(FormatText, CutToTheBufferWithTheWholeLengthReturned) {
  char text[8];
  EXPECT_EQ(formatText(text, sizeof text, "%s-%d", "abcdef", 12345), 12);
  EXPECT_EQ(std::string(text), "abcdef-");
  char none[1] = {'x'};
  EXPECT_EQ(formatText(none, sizeof none, "%d", 7), 1);
  EXPECT_EQ(none[0], 0);
}

}  // namespace
