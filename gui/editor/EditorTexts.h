// The product editor's texts in its four display languages: index 0 and 1 English,
// 2 French, 3 Japanese. Rows are numbered as the editor uses them: 8 and 9 yes and
// no, 11 to 17 menu commands, 18 and 19 the update check, 28 to 31 dialog titles, 32
// to 34 the file dialog's filter and overwrite texts.
#pragma once

#include <cstdint>

// "" for a row the table does not hold; an index outside 0 to 3 reads English.
const char* editorText(int row, int32_t language);
