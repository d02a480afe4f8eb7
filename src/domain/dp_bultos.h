#pragma once
// The package types of the catalogue database (DUA00016) with their outside codes: one
// external code per row and any number of references in bultos_referencias, a table of this
// catalogue that it creates and fills from the external codes the first time it runs.
#include "Obj_DataSet.h"
#include "QelQuery.h"

#include <QString>

#include <memory>

class QComboBox;
class TADOConnectionEx;
class QTreeWidget;

class Tbultos {
public:
    // Brings the tables up to date (the "uc" column, the references table, an external-code
    // column at least 100 characters wide), then copies DUA00016.
    Tbultos(DBConn* Db, bool Cod);
    // The same, with the reference writes on a second connection.
    Tbultos(DBConn* Db, DBConn* dbSalvo, bool Cod);
    // The same on a connection that detects its engine; every query follows that engine.
    Tbultos(TADOConnectionEx* ado, bool Cod);

    QString doy_nombre(const QString& cod);
    QString doy_nombre_Impr(const QString& cod);
    QString doy_codigo(const QString& nom);
    bool es_granel(const QString& tipo_bulto);
    bool existe(const QString& tipoBulto);
    // Names (or codes) of the package types that are commercial units (Uc) or are not,
    // sorted; a single item is selected.
    void cargo_combo_nombre(QComboBox* combo, bool Uc);
    void cargo_combo_codigo(QComboBox* combo, bool Uc);

    QString doy_codigo_ext(const QString& nom);
    void grabo_cod_ext(const QString& cod, const QString& cod_ext);
    QString doy_nombre_ext(const QString& cod);
    QString doy_Codigo_por_Cod_externo(const QString& cod_externo);
    bool EstaDuplicado(const QString& cod);
    void Elimino(const QString& cod, const QString& cod_ext);
    void CargoLv(QTreeWidget* Lv);
    void listoCodigoDescripcion(QTreeWidget* lista);

    bool existeReferencia(const QString& codigo, const QString& referencia);
    QString doyCodigoPorReferencia(const QString& referencia);
    void salvoReferencia(const QString& codigo, const QString& referencia);
    void eliminoReferencia(const QString& codigo, const QString& referencia);
    void listoReferencias(QTreeWidget* lista, const QString& codigo);

    bool esta_uc();
    void crear_uc();
    bool existeTabla_bultosReferencias();
    void crear_bultosReferencias();
    void ampliar_tamano_referencia();

    TQelQuery cons;
    TQelQuery cons1;
    TQelQuery consSalvo;
    std::unique_ptr<TQelClientDataset> Data;
    std::unique_ptr<TQelClientDataset> DataImp;
    QString codigo;

private:
    void construyo(bool Cod);
    void lleno_combo(QComboBox* combo, bool Uc, const QString& campo);

    DBConn* m_db;
};
