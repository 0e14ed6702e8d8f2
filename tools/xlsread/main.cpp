// SPDX-License-Identifier: Apache-2.0
// kestrune-xlsread FILE: reads an .xls workbook and writes its sheets to
// standard output in the workbook stream form (WorkbookStream.h). The program
// starts it for every workbook it reads, so that a damaged file that upsets
// the .xls library ends this process, not the program.
// Exit codes: 0 read, 1 refused (not a readable workbook), 2 wrong use,
// 3 the output could not be written.
#include "Workbook.h"
#include "WorkbookStream.h"

#include <unistd.h>

#include <cerrno>

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    kestrune::Workbook book;
    if (!book.LoadInProcess(argv[1]))
        return 1;
    const QByteArray stream = kestrune::EncodeWorkbook(book);
    if (stream.size() > kestrune::kWorkbookStreamMaxBytes)
        return 1;
    qsizetype written = 0;
    while (written < stream.size()) {
        const ssize_t n = ::write(STDOUT_FILENO, stream.constData() + written,
                                  static_cast<size_t>(stream.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return 3;
        written += n;
    }
    return 0;
}
