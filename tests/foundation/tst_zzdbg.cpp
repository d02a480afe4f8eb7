/*
 * Opens an empty sqlite test database, then prints the two ini files in the test's ODBC folder and
 * the ODBCINI and ODBCSYSINI variables, copies that folder to /tmp/keep, and prints the text that
 * exec returns for a one-row query.
 */
#include "TestEnv.h"
#include <QFile>
#include <QTest>
#include <cstdio>
class D : public QObject { Q_OBJECT private slots: void t() {
  TestDb f("sqlite", TestDb::Empty);
  QFile a(testenv::odbcDir()+"/odbc.ini"); a.open(QIODevice::ReadOnly); printf("INI:\n%s\n", a.readAll().constData());
  QFile b(testenv::odbcDir()+"/odbcinst.ini"); b.open(QIODevice::ReadOnly); printf("INST:\n%s\n", b.readAll().constData());
  printf("%s %s\n", getenv("ODBCINI"), getenv("ODBCSYSINI"));
  system(("rm -rf /tmp/keep; cp -r " + testenv::odbcDir().toStdString() + " /tmp/keep").c_str()); printf("%s\n", qPrintable(f.exec("AMPARO", "select 1")));
}};
QTEST_GUILESS_MAIN(D)
#include "tst_zzdbg.moc"
