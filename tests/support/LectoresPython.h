#pragma once
// Reads what the program writes for other programs (web pages, workbooks) with Python's own
// readers, as a browser or a spreadsheet would, and gives the result as JSON.
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace testenv {

// The system's Python, which has the Debian packages (openpyxl) installed.
inline QString python() {
    return QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                             : QStringLiteral("python3");
}

// Runs a Python program on the arguments; its standard output read as JSON. A failure of the
// program gives an object with "error".
inline QJsonDocument runPython(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(python(), QStringList{QStringLiteral("-c"), program} + args);
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QJsonDocument(
            QJsonObject{{QStringLiteral("error"), QString::fromUtf8(p.readAllStandardError())}});
    return QJsonDocument::fromJson(p.readAllStandardOutput());
}

// A web page through html.parser: "ascii" (whether the file is plain ASCII), "title", "cells"
// (the text of every innermost table cell, line breaks at its ends removed, character
// references resolved), "tags" (every start tag, in order) and "error".
inline QJsonObject readHtml(const QString& path) {
    static const QString program = QStringLiteral(R"PY(
import json, sys
from html.parser import HTMLParser
class Lector(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.cells, self.tags, self.cell, self.title, self.in_title = [], [], None, '', False
    def handle_starttag(self, tag, attrs):
        self.tags.append(tag)
        if tag == 'td':
            self.cell = ''
        if tag == 'title':
            self.in_title = True
    def handle_endtag(self, tag):
        if tag == 'td' and self.cell is not None:
            self.cells.append(self.cell.strip('\r\n'))
            self.cell = None
        if tag == 'title':
            self.in_title = False
    def handle_data(self, data):
        if self.cell is not None:
            self.cell += data
        if self.in_title:
            self.title += data
raw = open(sys.argv[1], 'rb').read()
out = {'ascii': all(b < 128 for b in raw)}
lector = Lector()
lector.feed(raw.decode('latin-1'))
lector.close()
out.update(title=lector.title.strip('\r\n'), cells=lector.cells, tags=lector.tags)
json.dump(out, sys.stdout)
)PY");
    return runPython(program, {path}).object();
}

// A workbook through openpyxl: "sheets", each a list of rows, each a list of cells
// [type, value]: "s" text, "n" number, "d" date (value yyyy-mm-dd), "f" formula, "" empty;
// "formats" the number format of each cell alike; "error" when it cannot be read.
inline QJsonObject readXlsx(const QString& path) {
    static const QString program = QStringLiteral(R"PY(
import json, sys, datetime
import openpyxl
libro = openpyxl.load_workbook(sys.argv[1])
hojas, formatos = [], []
for hoja in libro.worksheets:
    filas, fmts = [], []
    for fila in hoja.iter_rows():
        celdas, fs = [], []
        for c in fila:
            v = c.value
            if v is None:
                celdas.append(['', ''])
            elif c.data_type == 'f':
                celdas.append(['f', str(v)])
            elif isinstance(v, (datetime.datetime, datetime.date)):
                celdas.append(['d', v.strftime('%Y-%m-%d')])
            elif isinstance(v, (int, float)):
                celdas.append(['n', v])
            else:
                celdas.append(['s', str(v)])
            fs.append(c.number_format)
        filas.append(celdas)
        fmts.append(fs)
    hojas.append(filas)
    formatos.append(fmts)
json.dump({'sheets': hojas, 'formats': formatos}, sys.stdout)
)PY");
    return runPython(program, {path}).object();
}

} // namespace testenv
