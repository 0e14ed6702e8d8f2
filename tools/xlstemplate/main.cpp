// SPDX-License-Identifier: Apache-2.0
// Writes the batch sheet's template workbook, ExcelTemplate/Template.xls:
// one empty sheet that every working copy starts from.
#include "Workbook.h"

#include <QString>
#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: kestrune-xlstemplate OUTPUT.xls\n");
        return 2;
    }
    kestrune::Workbook book;
    book.AddSheet(QStringLiteral("Sheet1"));
    if (!book.Save(argv[1])) {
        std::fprintf(stderr, "kestrune-xlstemplate: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
