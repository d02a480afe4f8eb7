#pragma once
// The consignee register: one consignee of DUA00004 at a time, the columns this program needs
// added to that table at start-up, the cached pick list of names and the look-ups and
// duplicate checks of the consignee windows. DUA00004 belongs to the deposit's warehouse suite;
// other programs of the suite read and write it too.
#include "ListViewEx.h"
#include "QelQuery.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QComboBox;
class TComboBoxQel;

class __cliente {
public:
    // cons works on dbName with change stamps on; consdepo on dbdeponame (the side tables).
    // Adds to DUA00004 every column that loading reads or saving writes when the engine says
    // it is missing, and runs the data fixes that a start stopped before; a failing upgrade
    // raises.
    __cliente(DBConn* dbName, DBConn* dbdeponame);
    ~__cliente();
    __cliente(const __cliente&) = delete;
    __cliente& operator=(const __cliente&) = delete;

    void inicializar();
    void inicializo() { inicializar(); }

    // Loads: false when no consignee matches; every load but cargo_numero resets first.
    bool cargo_nombre(const QString& nom);
    bool cargo(const QString& nom) { return cargo_nombre(nom); }
    bool cargo_cod(int cod);
    bool cargo(int cod) { return cargo_cod(cod); }
    bool cargo(int TipoDocumento, const QString& NumeroDocumento);
    bool cargo_nro_doc(const QString& nro);
    // No match leaves the record as it was.
    bool cargo_numero(int tipo, const QString& nro);

    // Stores the record, all or nothing; false (nothing written) when the name or the
    // document number is empty. A failing statement raises after rolling back; a stored
    // consignee whose row has disappeared raises too.
    bool salvo();
    void bajo(const QString& nom);
    void crear_tabla() {}

    int TipoDocumento() const { return tipo_doc; }
    void SetTipoDocumento(int value) { tipo_doc = value; }
    QString NumeroDocumento() const { return nro_doc; }
    void SetNumeroDocumento(const QString& value) { nro_doc = value; }
    QString EMail() const { return mail; }
    QString Telefono() const { return telefonos; }

    // ---- pick lists and look-ups (none changes the record) --------------------------------

    // All consignees by name, each with its key as item data; read again only when the
    // table's change stamp moved or the cache is empty.
    void cargo_combo(QComboBox* combo);
    // The same list into the type-ahead combo box, codes and all.
    void cargo_combo(TComboBoxQel* combo);
    // Brings ComboMem up to date (the shared part of every cached pick list).
    void refresco_ComboMem();
    void cargo_combo_ruc(QComboBox* combo);
    void cargo_combo_solo_ruc(QComboBox* combo);
    void cargo_combo_usuarios_zf(QComboBox* combo);
    void cargo_combo_por_categoria(QComboBox* combo, int categoria);
    // Rows: caption the name, first sub-item the document number, image index the key
    // (kept in column 0 under ImageIndexRole, as the program's list views keep it).
    void listoClientes(const QString& documento, const QString& nombre, QTreeWidget* lista);
    void LlenoLVCamposCLiente(QTreeWidget* lst);
    static constexpr int ImageIndexRole = TListViewEx::ImageIndexRole;

    QString doy_nombre(const QString& num);
    QString doy_nombre_por_codigo(int cod);
    QString DoyNombrePorCodigo(int cod) { return doy_nombre_por_codigo(cod); }
    QString doy_nombre_por_RUT(const QString& Rut);
    QString doy_RUT_por_nombre(const QString& nombre);
    QString doy_nombre_por_email(const QString& e);
    int doy_codigo(const QString& nom);
    int DoyCodigo(const QString& nom) { return doy_codigo(nom); }
    void ContactoMailxNombre(const QString& NomCli, QString& contacto, QString& mail);
    bool tiene_articulos();
    int proximo_numero_interno();

    // Duplicate checks: cod is the key of the consignee being edited (0 for a new one).
    // They ignore letter case (a to z) and trailing blanks on every engine, and the name is
    // compared as the save stores it (cut to 200), so that a name that the save would store
    // in the same form as another's is always caught.
    bool existe_nombre(const QString& nom, int cod);
    bool existe_documento(const QString& num_doc, int cod, QString& NombreExistente);
    bool existe_codigoExterno(const QString& codigo, int cod);

    // The name as the register stores it: letters a to z in capitals, at most 200 characters.
    static QString nombre_normalizado(const QString& nom);

    // ---- fields --------------------------------------------------------------------------

    std::unique_ptr<TQelQuery> consdepo;
    std::unique_ptr<TQelQuery> cons;
    QList<QPair<QString, int>> ComboMem;

    int codigo = 0;
    QString codext;
    int tipo_doc = 0;
    QString nro_doc;
    QString nombre;
    QString direccion;
    bool desglose = false;
    QString ciudad;
    QString departamento;
    int pais = 0;
    QString cod_post;
    QString telefonos;
    QString fax;
    QString mail;
    QString mailFact;
    QString contactos;
    QString razon;
    int actividad = 0;
    bool ListaCred = false;
    bool ListaNegra = false;
    bool cliente_debito = false;
    int categoria = 0;
    bool HabLN = false;
    bool Id_obli = false;
    int tarifa = 0;
    QString ctacte;
    QString caja_ahorro;
    QString identificadorBanco;
    QString doc_Zumbal;
    bool usuarioZF = false;
    int IdWsFrac = 0;
    int IdWsPagos = 0;

    // Asks for the client code of a new consignee when the configuration makes it
    // obligatory (caption, prompt, answer). False when the user gives up: nothing is saved.
    // Unset, a Qt input box is used.
    std::function<bool(const QString&, const QString&, QString&)> pidoCodigoExterno;

private:
    bool tiene_campo(const QString& column);
    bool tiene_campo_tarifa() { return tiene_campo(QStringLiteral("tarifa")); }
    bool tiene_campo_doc_Zumbal() { return tiene_campo(QStringLiteral("doc_Zumbal")); }
    bool tiene_campo_mailfact() { return tiene_campo(QStringLiteral("mailfact")); }
    bool tiene_campo_usuarioZF() { return tiene_campo(QStringLiteral("usuariozf")); }
    bool tiene_campo_IdWsFrac() { return tiene_campo(QStringLiteral("idwsfrac")); }
    bool tiene_campo_IdWsPagos() { return tiene_campo(QStringLiteral("idwspagos")); }
    bool tiene_campo_Departamento() { return tiene_campo(QStringLiteral("departamento")); }
    void crear_campo_tarifa();
    void crear_campo_doc_Zumbal();
    void crear_campo_mailfact();
    void crear_campo_usuarioZF();
    void crear_campo_IdWsFrac();
    void crear_campo_IdWsPagos();
    void crear_campo_Departamento();
    void arreglo_mailfact();
    void arreglo_usuarioZF();
    int cuento_filas(const QString& condicion);
    bool arreglo_pendiente(const QString& columna, const QString& origen);
    void actualizo_tabla();

    // Reads the open row of cons into the record (and the side data under the switches).
    void leo_fila();
    // Loads the consignee of the row found by a look-up on cons: that row, not another one
    // that happens to carry the same name.
    bool cargo_fila_encontrada();
    QString primer_valor(const QStringList& lines, const QString& column);
    void lleno_combo(QComboBox* combo, const QStringList& lines, const QString& column);
    bool hay_fila(const QStringList& lines);
    // "upper(rtrim(column))=" and the value in the same form.
    QString igual_sin_mayusculas(const QString& column, const QString& value) const;
    bool pido_codigo_externo();

    // Side data of the warehouse suite kept by this register under the switches
    // tiene_factura (executives, events, addendum lines) and tiene_desglose (breakdown fields,
    // bar codes). The program never turns the switches on; until these lists are kept here,
    // loading leaves them out and saving leaves their tables untouched.
    void inicializo_sublistas() {}
    void cargo_sublistas_factura(const QString& /*nom*/) {}
    void cargo_sublistas_desglose() {}
    void salvo_sublistas_desglose() {}
    void salvo_sublistas_factura() {}

    DBConn* m_db;
};
