#pragma once
// The countries of the catalogue database (DUA00007), copied in memory by name, with the
// further columns of the table read from the database, and one free reference per country
// in DUA00007R, a table of this catalogue that it creates the first time it runs.
#include "Obj_DataSet.h"
#include "QelQuery.h"

#include <QString>

#include <memory>

class QComboBox;
class TADOConnectionEx;
class QLineEdit;
class QTreeWidget;

class TPaises {
public:
    // where filters the copy (empty: every country). Adds the references table and the
    // two-letter code column when the engine says that they are missing.
    TPaises(DBConn* Db, const QString& where);
    TPaises(TADOConnectionEx* ado, const QString& where);

    QString doy_nombre(int codigo);
    int doy_codigo(const QString& name);
    // Every country name with its code, sorted; a single country is selected.
    void cargo_combo(QComboBox* combo);
    // Country with that two-letter code; 0 when none.
    int doy_codigo_por_Codigo_Pais(const QString& pais);

    QString doy_nombre_latu(int codigo);
    int doy_codigo_latu(const QString& name);
    int doy_cod_latu_por_cod(int cod);
    QString doy_codigo_pais_DGI(int codigo);
    QString doy_codigo_pais(int pais);
    int doy_codigo_por_pais(const QString& pais);
    int doy_codigo_por_Codigo_Pais_ISO(const QString& pais);
    int doy_codigo_por_prefijo(const QString& prefijo);
    QString doy_prefijo(int codigo);
    bool es_oriente(int cod);
    bool es_mercosur(int cod);
    void cargo_combo_latu(QComboBox* combo);
    void cargo_combo_tipo_1(QComboBox* combo);
    void cargo_combo_region(QComboBox* combo, int region);
    // Completes the typed start of a country name and selects the completed tail.
    void Pais(QLineEdit* edit);

    QString doy_referencia(int Cod);
    int doy_referencia(const QString& Referencia);
    // Replaces the country's reference (an empty one only removes it), all or nothing.
    void salvo_referencia(int cod, const QString& Referencia);
    void listoCodigoDescripcion(QTreeWidget* lista);

    bool esta_tabla_referencias();
    void crear_tabla_referencias();
    bool esta_columna_codigoPais();
    void crear_columna_codigoPais();

    TQelQuery cons;
    std::unique_ptr<TQelClientDataset> Data;
    QString nombre;

private:
    // The first column of the first row of a select; an empty field when there is no row.
    TQelField uno(const QString& statement);

    DBConn* m_db;
};
