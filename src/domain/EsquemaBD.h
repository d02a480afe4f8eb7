#pragma once
// What the engine's own catalogue says about tables, columns and indexes, for the start-up
// schema work: a probe that fails for any other reason (a lost connection, a locked table)
// must never be taken for a missing table, or the program would rebuild or re-fix data.
#include "QelQuery.h"

#include <QString>
#include <QVariant>

struct TCampoBD {
    bool existe = false;
    // Type as the engine names it, upper-cased ("VARCHAR", "FLOAT", "DOUBLE", "INT"...), or
    // the ODBC type number as text where the engine gives no name.
    QString tipo;
    int largo = 0;
    bool nulo = true;
    QVariant defecto;
};

// Runs "select <column> from <table> where 1=0": true when it runs; false when it fails and
// the catalogue confirms that the table or column does not exist; otherwise the probe's
// error is raised. An empty column probes the table alone.
bool existe_en_base(TQelQuery* q, const QString& table, const QString& column = QString());
TCampoBD describo_campo(TQelQuery* q, const QString& table, const QString& column);
// An engine whose indexes cannot be listed answers true.
bool existe_indice(TQelQuery* q, const QString& table, const QString& index);
// Turns a single-precision or integer number column into double precision on engines that
// store them narrower; keeps nullability and default. True when a statement ran.
bool paso_a_doble_precision(TQelQuery* q, const QString& table, const QString& column);
