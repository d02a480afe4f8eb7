#pragma once
// The office settings: the single row of CARGA005, shared with the deposit's own software.
#include "QelQuery.h"

#include <QDateTime>
#include <QPair>
#include <QString>

#include <memory>

class __configuracion {
public:
    // Adds the free-zone column when the engine says that it is missing.
    explicit __configuracion(DBConn* db);
    ~__configuracion();
    __configuracion(const __configuracion&) = delete;
    __configuracion& operator=(const __configuracion&) = delete;

    void inicializar();
    // False when the table has no row; the fields are then empty.
    bool cargo();
    // Writes the editable fields into every row, inserting the row first when there is none
    // (one row, also when several stations save at once); all or nothing. Work that the server
    // stops to break a deadlock starts over.
    void salvo();

    // The first editable text longer than its column holds, as its column name with the
    // column's width; an empty name when every one fits or the engine reports no widths.
    QPair<QString, int> texto_demasiado_largo();

    bool existe_campo_zonaFranca();
    void crear_campo_zonaFranca();
    void crear_campo_deposito();
    // The day the black list was last filled lives in its own column, added the first time it
    // is written (before any transaction: some engines commit on a schema change).
    void crear_campo_LstNegraUltFch_si_falta();
    // Writes LstNegraUltFch into the row (inserting the row when there is none); the caller
    // holds the transaction.
    void salvo_LstNegraUltFch();

    std::unique_ptr<TQelQuery> cons;

    QString Deposito;
    QString Ruc;
    QString Mail_Dna;
    QString Lugar;
    bool usar_firmador_externo = false;
    int Id_firmador_externo = 0;
    QString Addr_firmador_externo;
    bool cod_cli_oblig = false;
    QDateTime LstNegraUltFch;
    QString UserDna;
    QString PassDna;
    bool zonaFranca = false;

private:
    // One try of the save: one transaction.
    void salvo_una_vez();
    DBConn* m_db;
};
