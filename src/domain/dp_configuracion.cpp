/*
 * Keeps the office settings in memory and moves them to and from CARGA005 through the one query
 * cons, which every method closes before reusing. Missing columns are probed and added as needed:
 * zonaFranca on construction, deposito while loading, and LstNegraUltFch on request. cargo resets
 * the fields and reads the first row; salvo runs salvo_una_vez again after conflicts.
 * salvo_una_vez inserts a row into an empty table under a named lock and then updates every row.
 * texto_demasiado_largo compares the texts with the column widths the engine reports.
 */
#include "dp_configuracion.h"

#include "BloqueoConNombre.h"
#include "DialectoSQL.h"
#include "ReintentoTrasConflicto.h"

// The schema probe runs at once, so constructing the object needs a working connection.
__configuracion::__configuracion(DBConn* db)
    : cons(std::make_unique<TQelQuery>(db, true)), m_db(db) {
    if (!existe_campo_zonaFranca())
        crear_campo_zonaFranca();
}

__configuracion::~__configuracion() = default;

bool __configuracion::existe_campo_zonaFranca() {
    // Closed first because existe_en_base works through this same query.
    cons->SetActive(false);
    return existe_en_base(cons.get(), QStringLiteral("CARGA005"), QStringLiteral("zonaFranca"));
}

void __configuracion::crear_campo_zonaFranca() {
    agrego_columna_en_base(cons.get(), QStringLiteral("CARGA005"), QStringLiteral("zonaFranca"),
                           QStringLiteral("int"));
}

void __configuracion::crear_campo_deposito() {
    agrego_columna_en_base(cons.get(), QStringLiteral("CARGA005"), QStringLiteral("deposito"),
                           QStringLiteral("varchar(4)"));
}

void __configuracion::crear_campo_LstNegraUltFch_si_falta() {
    cons->SetActive(false);
    if (!existe_en_base(cons.get(), QStringLiteral("CARGA005"), QStringLiteral("LstNegraUltFch")))
        agrego_columna_en_base(cons.get(), QStringLiteral("CARGA005"),
                               QStringLiteral("LstNegraUltFch"), QStringLiteral("date"));
}

void __configuracion::salvo_LstNegraUltFch() {
    // An invalid date is written as SQL null.
    const QString fecha =
        LstNegraUltFch.isValid() ? cons->fecha_sql(LstNegraUltFch) : QStringLiteral("null");
    // "where 1=1" updates every row; when no row is affected, the table is empty and a row is
    // inserted with Ruc and the date.
    cons->Ejecuto({"update CARGA005 set LstNegraUltFch=" + fecha, QStringLiteral("where 1=1")});
    if (cons->RowsAffected() == 0)
        cons->Ejecuto({"insert into CARGA005 (Ruc, LstNegraUltFch) values(" + cons->StrQuoted(Ruc) +
                       "," + fecha + ")"});
}

// LstNegraUltFch is not reset here, so a value from an earlier load stays when the table is empty
// or the column is missing.
void __configuracion::inicializar() {
    Deposito.clear();
    Ruc.clear();
    Mail_Dna.clear();
    Lugar.clear();
    usar_firmador_externo = false;
    Id_firmador_externo = 0;
    Addr_firmador_externo.clear();
    cod_cli_oblig = false;
    UserDna.clear();
    PassDna.clear();
    zonaFranca = false;
}

bool __configuracion::cargo() {
    inicializar();
    cons->SetActive(false);
    cons->GetSql().clear();
    cons->GetSql() << QStringLiteral("select * from CARGA005");
    cons->SetActive(true);
    // The deposit column is made whether or not the row exists yet, so that the first save
    // of an empty table has it.
    const bool tieneDeposito =
        cons->GetFieldNames().contains(QStringLiteral("deposito"), Qt::CaseInsensitive);
    // Only the first row is read; further rows are ignored.
    const bool hayFila = !cons->GetEof();
    if (hayFila) {
        auto campo = [this](const char* name) { return cons->FieldByName(QLatin1String(name)); };
        Ruc = campo("ruc").AsString();
        Mail_Dna = campo("mail_dna").AsString();
        Lugar = campo("lugar").AsString();
        usar_firmador_externo = campo("usar_firmador_externo").AsInteger() == 1;
        Id_firmador_externo = campo("Id_firmador_externo").AsInteger();
        Addr_firmador_externo = campo("Addr_firmador_externo").AsString();
        UserDna = campo("UserDna").AsString();
        PassDna = campo("PassDna").AsString();
        zonaFranca = campo("zonaFranca").AsInteger() == 1;
        if (tieneDeposito)
            Deposito = campo("deposito").AsString();
        // This column is checked at read time because only crear_campo_LstNegraUltFch_si_falta
        // adds it.
        if (cons->GetFieldNames().contains(QStringLiteral("LstNegraUltFch"), Qt::CaseInsensitive))
            LstNegraUltFch = campo("LstNegraUltFch").AsDateTime();
    }
    cons->SetActive(false);
    // The column is created only when neither the result set nor the engine probe shows it.
    if (!tieneDeposito &&
        !existe_en_base(cons.get(), QStringLiteral("CARGA005"), QStringLiteral("deposito")))
        crear_campo_deposito();
    return hayFila;
}

void __configuracion::salvo() {
    // Each retry calls salvo_una_vez from the start, so every try opens its own transaction.
    repito_tras_conflicto({m_db}, [this] { salvo_una_vez(); });
}

void __configuracion::salvo_una_vez() {
    DBTransaction t(m_db);
    // Two stations saving the settings for the first time at once: the second one finds the
    // row that the first one inserted, and updates it.
    const TBloqueoConNombre fila(m_db, QStringLiteral("CARGA005.fila"), 30,
                                 QStringLiteral("Otra estación está guardando la configuración; "
                                                "no se guardó nada, intente de nuevo"),
                                 QStringLiteral("CARGA005"));
    cons->SetActive(false);
    cons->GetSql().clear();
    cons->GetSql() << QStringLiteral("select * from CARGA005");
    cons->SetActive(true);
    const bool vacia = cons->GetEof();
    cons->SetActive(false);
    if (vacia) {
        cons->GetSql().clear();
        cons->GetSql() << QStringLiteral("insert into CARGA005")
                       << "(Ruc) values(" + cons->StrQuoted(Ruc) + ")";
        // Only Ruc goes into the new row; the update below fills the other columns.
        cons->ExecSQL();
    }
    const auto q = [this](const QString& s) { return cons->StrQuoted(s); };
    cons->GetSql().clear();
    // The external signer fields and LstNegraUltFch are not written here.
    cons->GetSql() << QStringLiteral("update CARGA005 set ") << "mail_dna=" + q(Mail_Dna) + ","
                   << "UserDna=" + q(UserDna) + ","
                   << "PassDna=" + q(PassDna) + ","
                   << "deposito=" + q(Deposito) + ","
                   << "RUC=" + q(Ruc) + ","
                   << "lugar=" + q(Lugar) + ","
                   << (zonaFranca ? QStringLiteral("zonaFranca=1") : QStringLiteral("zonaFranca=0"))
                   << QStringLiteral("where 1=1");
    cons->ExecSQL();
    t.commit();
}

// Measures each text in code points (toUcs4), checking the columns in array order and returning
// the first overflow. A 13-character Ruc in a column of width 12 gives {"ruc", 12}. Columns that
// are missing or have width 0 are skipped.
QPair<QString, int> __configuracion::texto_demasiado_largo() {
    const QPair<const char*, const QString*> textos[] = {
        {"ruc", &Ruc},         {"lugar", &Lugar},     {"mail_dna", &Mail_Dna},
        {"UserDna", &UserDna}, {"PassDna", &PassDna}, {"deposito", &Deposito}};
    cons->SetActive(false);
    for (const auto& [columna, texto] : textos) {
        const TCampoBD campo =
            describo_campo(cons.get(), QStringLiteral("CARGA005"), QLatin1String(columna));
        if (campo.existe && campo.largo > 0 && texto->toUcs4().size() > campo.largo)
            return {QLatin1String(columna), campo.largo};
    }
    return {};
}
