// SPDX-License-Identifier: Apache-2.0
// The main of the widget tests whose executable doubles as the stand-in
// spreadsheet program: started with --fill-sheet it fills the workbook and
// ends, otherwise it runs its tests.

#include "SheetStandIn.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    int code = 0;
    if (standin::RunIfAsked(argc, argv, code))
        return code;
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
