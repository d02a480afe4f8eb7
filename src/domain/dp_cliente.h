#pragma once
// The consignee register: one consignee of DUA00004 at a time, the columns this program needs
// added to that table at start-up, the cached pick list of names and the look-ups and
// duplicate checks of the consignee windows. DUA00004 belongs to the deposit's warehouse suite;
// other programs of the suite read and write it too.
#include "DialectoSQL.h"
#include "ListViewEx.h"
#include "QelQuery.h"
#include "dp_ejecutivos_cliente.h"
#include "dp_eventos_cliente.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QComboBox;
class TComboBoxQel;
class QListWidget;

// One breakdown field of a consignee (CARGA098): a column the suite keeps per stock line.
struct TCampo_desglose {
    QString Campo;
    // 0 text (left-aligned); 1, 2 and 3 numbers (right-aligned).
    int Tipo = 0;
    // The name for display: lower case, trimmed, first letter in capitals.
    QString Campo_fmt() const;
};

// The breakdown fields of one moment ("I" entry, "S" exit), in their stored order.
class TCampos_Desglose {
public:
    TCampo_desglose& add();
    // i counts from 0; one outside the list raises std::out_of_range.
    TCampo_desglose& getitem(int i);
    const TCampo_desglose& getitem(int i) const;
    int count() const { return static_cast<int>(m_items.size()); }
    void clear() { m_items.clear(); }
    // i counts from 1; empty outside the list.
    QString Nombre_campo(int i) const;
    void cargo(int cod, const QString& tipo, TQelQuery* consulta);
    // Inserts the rows of this moment; the caller has deleted the consignee's old ones.
    void salvo(int cod, const QString& tipo, TQelQuery* consulta) const;

private:
    QList<TCampo_desglose> m_items;
};

// One bar-code definition of a consignee (CARGA120).
struct TCodigo_Barra {
    QString nombre;
    QString formato;
    bool obligatorio = false;
    // Kept by the caller; not stored.
    int estado = 0;
};

class TCodigos_Barra {
public:
    TCodigo_Barra& add();
    TCodigo_Barra& getitem(int i);
    const TCodigo_Barra& getitem(int i) const;
    int count() const { return static_cast<int>(m_items.size()); }
    void clear() { m_items.clear(); }
    void cargo(int cod, TQelQuery* consulta);
    // Replaces the consignee's rows with the list.
    void salvo(int cod, TQelQuery* consulta) const;

private:
    QList<TCodigo_Barra> m_items;
};

// The row of each table of a rename: the table, its consignee column and the outcome.
struct TFilaCambioNombre {
    QString tabla;
    QString columna;
    QString resultado;
};

// A new consignee whose name or document number another consignee has by the time it is
// stored (another station stored it since they were checked): nothing was written.
class EConsignatarioExistente : public EDatabaseError {
public:
    using EDatabaseError::EDatabaseError;
};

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
    // consignee whose row has disappeared raises too, and a new one whose name another
    // consignee has, or whose document number another consignee holds, raises
    // EConsignatarioExistente (checked where it is inserted, one station after the other). Work
    // that the server stops to break a deadlock starts over.
    bool salvo();
    void bajo(const QString& nom);
    void crear_tabla() {}

    int TipoDocumento() const { return tipo_doc; }
    void SetTipoDocumento(int value) { tipo_doc = value; }
    QString NumeroDocumento() const { return nro_doc; }
    void SetNumeroDocumento(const QString& value) { nro_doc = value; }
    QString EMail() const { return mail; }
    QString Telefono() const { return telefonos; }
    int TipoDocumentoDGI() const { return get_tipo_doc_dgi(); }

    // ---- breakdown and mail-event look-ups -------------------------------------------------

    // One column per entry breakdown field, 80 wide, numbers right-aligned.
    void seteoColumnasCamposDesgloseIngreso(QTreeWidget* lsvlineas);
    // The breakdown field at position ord (from 0) of a moment; empty when there is none.
    QString doy_campo(const QString& nom, const QString& mom, int ord);
    bool esta_en_desglose();
    void cargo_clientes_desglosados(QComboBox* combo);
    void cargo_clientes_desglose(QComboBox* combo);
    void cargo_clientes_desglose_lista(QTreeWidget* lista);
    bool mail_evento_para_cliente(int tipo);
    bool mail_evento_para_ejecutivo(int tipo);
    bool mail_evento_para_usuario(int tipo);

    // ---- tax rules -----------------------------------------------------------------------

    bool esRuc() const { return esRuc(tipo_doc); }
    static bool esRuc(int cod) { return cod == 4; }
    static bool esCedula(int cod) { return cod == 2; }
    // The tax authority's code: 2 RUT, 3 identity card, 4 anything else.
    int get_tipo_doc_dgi() const;
    // An identity card's number as digits only, without leading zeros ("0" when none).
    void Normalizo_Cedula_para_DGI();
    // What an e-invoice receiver needs; what is missing is shown after the name.
    bool validar_datos_dgi();
    // Whether the consignee of that name (a RUT) receives electronic documents, asked of the
    // e-invoicing service at the setting "HOST_EFACTURA". Any failure gives false.
    bool es_receptor_electronico(const QString& nom);

    // ---- credit and black lists ----------------------------------------------------------

    void cargoSinCredito(QListWidget* lst);
    void cargoConCredito(QListWidget* lst);
    void cargoConListaNegra(QListWidget* lst);
    void cargoSinListaNegra(QListWidget* lst);
    void CargoNuncaLstNegra(QListWidget* lst);
    // Puts on the credit list every consignee invoiced in the last six months; a failing
    // statement raises.
    void FacturadoListaCred();
    // Consignees with black-list handling whose documents up to fecha owe more than Monto;
    // false (nothing changed) when there is none. The day of the fill is stored with the
    // configuration row.
    bool Lleno_ListaNegra(const QDateTime& fecha, double Monto);
    void SacoDeListaNegra(double minimo);
    bool EnListaCred(const QString& nombre_);
    bool EnListaNegra(const QString& nombre_);
    void listoClientesConFactura(QTreeWidget* lista);

    // ---- renaming ------------------------------------------------------------------------

    // Renames the consignee nom to nom2 in every table of the suite that holds its name, all
    // or nothing. Refused (false, nothing written, the reason in *error) when nom2 is empty or
    // another consignee has it. A table that does not exist gets "Error" in its row and is
    // skipped; a statement that fails undoes the whole rename and raises. One row per table
    // in lista: caption the table, then the column and the outcome.
    bool CambiarNombreCliente(const QString& nom, const QString& nom2, QTreeWidget* lista,
                              QString* error = nullptr);
    // The tables of a rename, in their order.
    static QList<QPair<QString, QString>> tablas_cambio_nombre();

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
    // What the user reads when the name of a new consignee is taken.
    static QString mensaje_nombre_existente();
    // What the user reads when another consignee, named `otro`, holds the document number.
    static QString mensaje_documento_existente(const QString& otro);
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
    __lista_eventos_cliente eventos;
    __lista_ejecutivos_cliente ejecutivos;
    TCampos_Desglose Campos_Desglose_Ingreso;
    TCampos_Desglose Campos_Desglose_Salida;
    TCodigos_Barra Codigos_Barra;
    QStringList adenda;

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

    // One try of the save: one transaction.
    void salvo_una_vez();
    // Reads the open row of cons into the record (and the side data under the switches).
    void leo_fila();
    // The name as the last load read it, with the code it belongs to: a stored consignee's name
    // that no one changed is saved back as it is stored, whatever its length and letters.
    QString m_nombreLeido;
    int m_codigoLeido = 0;
    // The texts that the editor shows, by column, as the last load read them; their columns
    // with the field names that messages use; the record's text of one of them.
    QHash<QString, QString> m_textosLeidos;
    static const QList<QPair<const char*, const char*>>& textosDelEditor();
    QString texto_del_registro(const char* columna) const;
    // Refuses (EDatabaseError, naming the field) to save back a text that the load read only
    // up to a NUL it holds.
    void compruebo_nulos();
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
    // tiene_factura (executives, events and addendum lines, through consdepo) and
    // tiene_desglose (breakdown fields and bar codes, through cons).
    void inicializo_sublistas();
    void cargo_sublistas_factura(const QString& nom);
    void cargo_sublistas_desglose();
    void salvo_sublistas_desglose(int clave);
    void salvo_sublistas_factura(int clave);
    bool evento_para(int tipo, int destinatario);
    void lleno_lista(QListWidget* lst, const QString& condicion);
    // The names of the first column of a query, quoted, one per line, comma-separated.
    QString lista_nombres(const QStringList& lines);

    DBConn* m_db;
    // The table's columns while the start-up upgrade runs, read once: it asks about each
    // column once, and never again about one it added.
    std::optional<TTablaBD> m_tabla;
};
