#pragma once
// The cover request (solicitud de amparo): its header with the authority's field names, its
// items with their DUA references, its invoices and transport bills, and their tables.
#include "DialectoSQL.h"
#include "ProgramError.h"
#include "ProtocoloDeEnvio.h"
#include "QelQuery.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

class QPlainTextEdit;
class QTreeWidget;
class QTreeWidgetItem;
class TListViewEx;

// An owned list whose entries keep their address while others are added or removed, as the
// windows hold on to the entry they edit.
template <class T> class TColeccion {
public:
    T* Add() {
        ++m_cambios;
        m_items.push_back(std::make_unique<T>());
        return m_items.back().get();
    }
    int Count() const { return static_cast<int>(m_items.size()); }
    void Clear() {
        ++m_cambios;
        m_items.clear();
    }
    // Raises std::out_of_range for a position outside the list.
    void Delete(int i) {
        (void)m_items.at(static_cast<size_t>(i));
        ++m_cambios;
        m_items.erase(m_items.begin() + i);
    }
    // Exchanges the places of two entries; raises std::out_of_range for a position outside.
    void Exchange(int i, int j) {
        std::swap(m_items.at(static_cast<size_t>(i)), m_items.at(static_cast<size_t>(j)));
        ++m_cambios;
    }
    // Grows with every entry added, removed or moved: equal counts, the same list.
    quint64 Cambios() const { return m_cambios; }

protected:
    T* at(int i) const { return m_items.at(static_cast<size_t>(i)).get(); }

private:
    std::vector<std::unique_ptr<T>> m_items;
    quint64 m_cambios = 0;
};

// The date-time zero: a date that was never set.
inline QDate fecha_cero() {
    return QDate(1899, 12, 30);
}

// The whole-number fields of a row whose stored value is no whole number of their type (a
// NUL, an empty text, a word, a fraction, a number past an integer), by column: the stored
// text, a number among them in its shortest exact form. Such a field holds 0 (the customs
// number, what the engine reads); the windows show the text, and the save and the send refuse
// it naming the field, until the user gives the field a value of its own.
class TEnterosGuardados {
public:
    // Whether the field holds a stored text in place of its value.
    bool tiene(const char* columna) const { return m_textos.contains(QLatin1String(columna)); }
    // The stored text of the column, empty when the field holds its value as stored.
    QString de(const char* columna) const { return m_textos.value(QLatin1String(columna)); }
    // Whether every field holds its value as stored, as nearly every row does.
    bool vacio() const { return m_textos.isEmpty(); }
    void anoto(const char* columna, const QString& texto) {
        m_textos.insert(QLatin1String(columna), texto);
    }
    void olvido(const char* columna) { m_textos.remove(QLatin1String(columna)); }
    // The field as the windows show it: its stored text, else its value.
    QString muestro(const char* columna, qint64 valor) const {
        return tiene(columna) ? de(columna) : QString::number(valor);
    }

private:
    QHash<QString, QString> m_textos;
};

// A stored text that is no number of its field as a message quotes it: a number in its
// shortest exact form, anything else between quotes, a NUL in it written as the symbol for one.
QString guardado_citado(const QString& guardado);
// Why a message refuses it: a whole number past an integer, or no whole number at all.
QString falla_entero(const QString& guardado);
// Why a message refuses the stored text of a quantity or an amount: a number with more digits
// than the program holds exactly, or no number at all.
QString falla_real(const QString& guardado);
// A number of a real column (an image or movement number, a quantity, an amount) as the
// windows show it: the stored text no number was read from, the value then NaN; else the
// value in its shortest exact form. real_citado: as a message quotes it.
QString real_mostrado(double v, const QString& guardado);
QString real_citado(double v, const QString& guardado);

class TAmparoItemDua {
public:
    int aduana = 0;
    int Ano = 0;
    int Numero = 0;
    int Item = 0;
    TEnterosGuardados enterosGuardados; // by the columns of its table
};

class TAmparoItemsDua : public TColeccion<TAmparoItemDua> {
public:
    TAmparoItemDua* Get_Item(int i) const { return at(i); }
};

class TAmparoItem {
public:
    int YSAITEM = 0;
    QString YSADenCom;
    QString YSADenCom1;
    QString YSADenCom2;
    QString YSADenCom3;
    QString YSADenCom4;
    double YSaCntUni = 0;
    QString cantidadGuardada; // as the invoice's image
    QString YSaTipUni;
    double YSaFobDol = 0;
    QString fobGuardado; // as the invoice's image
    QString YSaNCM;
    int YSaAnoMovSt = 0;
    double YSaNroMovSt = 0;
    QString movimientoGuardado; // as the invoice's image
    QString YSaAcu;
    QString YSaDepoMovSt;
    int YSAUNICOMER = 0;
    QString Operacion;
    bool numerado = false;
    double Saldo = 0;
    TAmparoItemsDua Duas;
    TEnterosGuardados enterosGuardados; // ano, uc and item
};

class TAmparoItems : public TColeccion<TAmparoItem> {
public:
    TAmparoItem* Get_Item(int i) const { return at(i); }
};

class TAmparoFactura {
public:
    QString YSaFacNro;
    QDate YSaFacFec = fecha_cero();
    // The stored text of a date that could not be read as one: written back as it is while
    // the date stays never set; empty otherwise.
    QString fechaGuardada;
    double YSaFacIma = 0;
    // The stored text of an image number that no number could be read from (YSaFacIma is then
    // NaN until someone types one; an empty text stored is this one's text); empty otherwise.
    QString imagenGuardada;
    double imagenNueva = 0;
};

class TAmparoFacturas : public TColeccion<TAmparoFactura> {
public:
    TAmparoFactura* get_item(int i) const { return at(i); }
};

class TAmparoConocimiento {
public:
    int YSaCoTpoTra = 0;
    int YSaCoTpoMic = 0;
    QString YSaCoNroMic;
    QString YSaCoDep;
    QDate YSACoFechArr = fecha_cero();
    QString fechaGuardada; // as the invoice's
    int YSAConRoDna = 0;
    QString YSACoMicTer;
    QString YSaCoOri;
    double YSaCoIma = 0;
    QString imagenGuardada; // as the invoice's
    int AduanaDUA = 0;
    int AnoDUA = 0;
    int NumeroDUA = 0;
    double imagenNueva = 0;
    TEnterosGuardados enterosGuardados; // by the columns of its table
    // The position of the row it was read from, -1 for a bill not read from the table: the
    // save gives back to its row what the columns it does not write held.
    int ordenLeido = -1;
};

class TAmparoConocimientos : public TColeccion<TAmparoConocimiento> {
public:
    TAmparoConocimiento* get_item(int i) const { return at(i); }
};

// Sender identity of the last document built.
struct TControl {
    int tipo_doc = 0;
    QString nro_doc;
    QString casilla;
    int nro_mensaje = 0;
    bool zonaFranca = false;
};

// One error or help line that the authority's answer leaves with a request.
struct TLineaError {
    int orden = 0;
    QString tipo;
    int cod_error = 0;
    QString texto;
    QString ayuda;
    QString tipo_error;
    int linea = 0;
};

// What a request made in memory only answers when asked to read or write its tables.
inline constexpr char kSolicitudSinConexion[] = "La solicitud no está conectada a la base de datos";
// Raised by a save of a stored request whose header was deleted meanwhile (from another
// station): nothing is written.
class ESolicitudEliminada : public EDatabaseError {
public:
    explicit ESolicitudEliminada(int codigo)
        : EDatabaseError(QStringLiteral("La solicitud %1 fue eliminada desde otra estación: no "
                                        "se guardó nada.")
                             .arg(codigo)) {}
};
// Why a message number could not be taken while other stations were sending.
inline constexpr char kNumeroAgotado[] =
    "Otras estaciones estaban enviando en ese momento y la base de datos no pudo dar el número de "
    "mensaje; no se envió. Intente enviar de nuevo.";
// Widest type of an error or help line that is stored whole; a longer one is cut.
inline constexpr int kAnchoTipoError = 200;
// Largest image or movement number that a save keeps: fifteen digits, which every engine stores
// and loads back exactly and the authority's documents carry in plain digits.
inline constexpr double kMayorNumeroGuardable = 999999999999999.0;
// An image or movement number that a save keeps: whole and within kMayorNumeroGuardable.
bool numero_guardable(double v);
// Why a customs number cannot be saved or sent ("es negativo", ...), empty when it can: whole,
// not negative, at most kMayorNumeroGuardable, and no stored text (`guardado`, the header's
// enterosGuardados) that was read as none.
QString falla_numero_amparo(qint64 v, const TEnterosGuardados& guardado);

class TSolAmparo {
public:
    // The request on its database: probes the request tables and creates or upgrades what is
    // missing. db_depo holds the deposit's stock movements (CARGA001).
    TSolAmparo(DBConn* db, DBConn* db_depo);
    // A request in memory only: no queries, no schema work.
    TSolAmparo();
    // Another request object on the same connections, for work that holds two requests at
    // once; the schema is the one this object's construction already brought up to date.
    std::unique_ptr<TSolAmparo> otra() const;
    ~TSolAmparo();
    TSolAmparo(const TSolAmparo&) = delete;
    TSolAmparo& operator=(const TSolAmparo&) = delete;

    void Inicializo();
    QString operacionDNA() const;
    QString operacion_del_item(int i) const;
    void numero_items();
    void seteo_operacion_lineas();
    void marco_operacion_de_items(const QString& oper);

    // The authority's documents of the loaded request; each takes a message number. Empty
    // (and no number taken) when the configuration table has no row.
    QString DAE();
    QString DAE_IMAGEN(qint64 imagenVieja, qint64 imagenNueva);
    // What keeps the loaded request from being posted, said in Spanish (the field, the item and
    // the value it holds), or empty: every value its DAE document carries must pass what the
    // editor and the save check and fit the document's field.
    QString impide_envio() const;
    QStringList GetAsXml();

    // Persistence. Salvo and borro write all or nothing; a failure raises EDatabaseError.
    // Salvo of a stored request whose header is gone raises ESolicitudEliminada; a new request
    // starts from nothing, whatever rows an earlier one left under its new code. Salvo of the
    // request this object loaded (or last saved), and borro of it, raise ESolicitudCambiada
    // and write nothing when the stored request no longer holds what was read.
    void Salvo();
    // Stores what answering the authority changes in a loaded request: its state, registration
    // type and customs number, and its items' operation, numbered flag and package type, each
    // only where it differs from what was loaded or last stored. A request that is not as it
    // was loaded (new, another code, items added, removed or moved since) is stored whole with
    // Salvo. All or nothing; a failure raises EDatabaseError, ESolicitudEliminada when the
    // request is gone (nothing stored).
    void guardo_estado();
    bool Cargo(int code);
    void CargoFacturas(int code);
    void CargoConocimientos(int code);
    void CargoLineas(int code);
    void CargoDuas(int code, int orden, TAmparoItem* item);
    void borro(int code);
    // Sets the state of a stored request; with a reading, only while the request still holds
    // it (ESolicitudCambiada otherwise, nothing written).
    void seteo_estado(int code, int state,
                      const std::optional<TSolicitudLeida>& leida = std::nullopt);
    // The message number kept by reservo_numero_de_mensaje when there is one, otherwise the
    // next one taken from the counter.
    int numero_nuevo_mensaje();
    // Takes the next message number within the caller's transaction, to be kept with
    // reservo_numero_de_mensaje once that transaction committed: a caller that stores one
    // document's outcome takes the next document's number in the same commit.
    int tomo_numero_para_despues();
    // Keeps a number for the next document; nullopt drops the one kept.
    void reservo_numero_de_mensaje(std::optional<int> numero) { m_numeroReservado = numero; }
    std::optional<int> numero_reservado() const { return m_numeroReservado; }

    // The send's protocol (ProtocoloDeEnvio.h): what this station read of a stored request,
    // its comparison with the stored row under the row's lock, and the claim that holds the
    // request while a send posts it. Every write of a stored request goes through
    // compruebo_escritura; only the claiming send's store passes a claim. These members are
    // defined in ProtocoloDeEnvio.cpp, beside the phases and the station they keep: the claim's
    // columns are written nowhere else.

    // The loaded request as its load read it, kept in step with this object's own writes.
    TSolicitudLeida como_se_cargo() const { return m_cargada; }
    // This station and run. Objects made with otra() share it.
    const TEstacion& estacion() const { return *m_estacion; }
    TEstacion& estacion() { return *m_estacion; }
    // The data source of the requests, as the station's journal names it.
    QString base() const;
    // Another station or run, for a program that acts as several (tests).
    void uso_estacion(std::shared_ptr<TEstacion> e) { m_estacion = std::move(e); }
    // The claim standing on the stored request `code` (none when free or gone).
    TReclamo reclamo_de(int code);
    // Raises ESolicitudReclamada when a claim holds `code`, ESolicitudEliminada when it is gone:
    // what a window asks before it offers a write.
    void compruebo_libre(int code);
    // Claims the stored request `code` for posting, in the caller's transaction when there is
    // one: under the row's lock, while it is free and as esperada says (nullopt: as it is),
    // takes the next message number and stores it on the request with this run's claim. The
    // number, or 0 when the request is not so, is gone or is claimed (nothing taken nor
    // written; *motivo says why); *anterior gets the number it held. A claim taken in the
    // caller's transaction exists once that transaction commits: the caller then tells
    // reclamo_confirmado, and forgets it when the transaction rolls back.
    int reclamo_solicitud(int code, const std::optional<TSolicitudLeida>& esperada, int* anterior,
                          QString* motivo = nullptr);
    // The claim of `code` with message number `numero`, taken in a caller's transaction, was
    // committed: this run's send now holds it.
    void reclamo_confirmado(int code, int numero);
    // Gives back this run's claim whose document was never posted: the request again holds
    // the message number `anterior` and no claim. A failure raises EDatabaseError and leaves
    // the claim standing.
    void devuelvo_reclamo_y_numero(int code, int reclamado, int anterior);
    // Gives back a claim of another run of this station that its run's journal proves never
    // posted, keeping the message number it took.
    void devuelvo_reclamo_conservo_numero(const TReclamo& r);
    // What the store of an answer finds, under the row's lock in its transaction.
    enum class EstadoDelReclamo {
        Propio,     // the claim (numero, marca) stands: the outcome is to be stored
        YaGuardado, // no claim, and the row holds numero and the answer's outcome: stored
                    // by an earlier try
        Ajeno       // the claim was ended otherwise (a mark): the answer is not to be applied
    };
    // The store of the answer to the claim (numero, marca) of `code` begins: while the object
    // stores it (until termino_reclamo), every write of it passes that claim. Taken unread, as
    // a first try may: termino_reclamo then tells whether the claim still stood.
    void tomo_reclamo_para_guardar(int code, int numero, const QString& marca);
    // The same, once the claim is read under the row's lock: Propio when it stands; YaGuardado
    // when no claim is left and the row holds the message number and `resultado`, what the
    // answer leaves stored; Ajeno otherwise. ESolicitudEliminada when the request is gone.
    EstadoDelReclamo leo_reclamo_para_guardar(int code, int numero, const QString& marca,
                                              const std::optional<TSolicitudLeida>& resultado);
    // The claims of this station's runs, whichever run made them.
    QList<TReclamo> reclamos_de_la_estacion();
    // Ends the claim being stored, in the caller's transaction; false when the request did
    // not hold it, and the caller's writes must go.
    bool termino_reclamo(int code);
    // A store that failed: the object no longer stores under the claim.
    void fin_del_guardado() { m_guardando.reset(); }
    // The next Salvo also ends, on purpose, the claim `r` that the user was told of.
    void libero_reclamo_al_salvar(const TReclamo& r) { m_liberoReclamo = r.marca; }

private:
    // Reads under the header's row lock, in the caller's transaction, what a write compares;
    // nullopt when the request is gone. *reclamo gets the claim standing on it.
    std::optional<TSolicitudLeida> leo_bloqueada(int code, TReclamo* reclamo = nullptr);
    // The one check of every write of a stored request, under the header's row lock in the
    // write's transaction: raises ESolicitudEliminada when it is gone, ESolicitudReclamada
    // when a claim holds it (but the store's own, or the one a mark ends), ESolicitudCambiada
    // when it no longer holds leida.
    void compruebo_escritura(int code, const TSolicitudLeida* leida);

public:
    void agrego_error(int code, int orden, const QString& tipo, int cod_error, const QString& texto,
                      const QString& ayuda, const QString& tipo_error, int linea);
    void agrego_ayuda(int code, int orden, const QString& tipo, int cod_error, const QString& texto,
                      const QString& ayuda, const QString& tipo_error, int linea);
    // Many error lines (AMP00006) and help lines (AMP00008) of one request at once, a statement
    // per hundred lines.
    void agrego_errores(int code, const QList<TLineaError>& errores,
                        const QList<TLineaError>& ayudas);
    // Deletes the stored error and help lines of a stored request, a write of it like any
    // other: refused while a send holds it (but by that send's own store).
    void borro_errores(int code);
    bool tiene_errores(int code);

    QString doy_nombre(int code);
    int doy_codigo_por_origen(const QString& numero);
    int doy_codigo_por_mensaje(const QString& mensaje);
    int doy_codigo_por_numero_dna(qint64 numero);
    bool amparo_numerado(int code);
    int linea_del_amparo(int code, double movimiento, int ano);
    void restablecer(int code);
    qint64 doy_numero_por_id(int code);

    // The windows' lists, filled straight from the tables (ob_Amparo_listas.cpp). A failing
    // query raises; rows already written stay.
    void cargo_lista(TListViewEx* l, int tipo, const QString& filtro);
    void cargo_lista(TListViewEx* l, int tipo, qint64 numero, const QString& nombre,
                     const QString& desde, const QString& hasta);
    void listar_amparosNew(TListViewEx* lista, const QDateTime& fDesde, const QDateTime& fHasta,
                           int estado, const QString& filtro);
    void listar_amparos(TListViewEx* lista, bool agrupado, int Numerados, const QDateTime& desde,
                        const QDateTime& hasta, int tipo);
    void cargo_errores_lista(int code, QTreeWidget* lista);
    void cargo_errores(int code, QPlainTextEdit* memo);
    // What the list read of a row's request, or nullopt for a row that no request list filled.
    static std::optional<TSolicitudLeida> leida_en_lista(const QTreeWidgetItem* row);
    static void recuerdo_en_lista(QTreeWidgetItem* row, const TSolicitudLeida& leida);

    // Start-up schema work: probes answer false only when the engine says that the table or
    // column does not exist.
    bool tablas_creadas();
    bool campo_mensaje_creado();
    bool campo_uc_creado();
    bool campo_acuerdonumero_creado();
    bool campo_multimport_creado();
    bool campo_operacion_creado();
    bool campo_numerado_creado();
    bool campo_item_creado();
    bool campo_duas_creado();
    bool campo_error_linea();
    bool campo_sinStock();
    bool existe_tablaAyuda();
    void crear_tablas();
    void crear_campo_mensaje();
    void crear_campo_uc();
    void crear_campo_acuerdonumero();
    void crear_campo_multimport();
    void crear_campo_operacion();
    void crear_campo_numerado();
    void crear_campo_item();
    void crear_Duas_item();
    void crear_errores_linea();
    void crear_sinStock();
    void crear_tablaAyuda();
    // Every schema statement that this object ran, in order.
    QStringList cambios_de_esquema() const { return m_cambios; }

    std::unique_ptr<TQelQuery> cons;
    std::unique_ptr<TQelQuery> cons1;
    std::unique_ptr<TQelQuery> cons2;
    std::unique_ptr<TQelQuery> consListado;
    std::unique_ptr<TQelQuery> cons_depo;

    int codigo = 0;
    QString nombre;
    QString YSaCerOri;
    QDate YSaFecEmi = QDate::currentDate();
    // The stored texts of dates that could not be read as dates, as the invoice's.
    QString YSaFecEmiGuardada;
    double YSaNroIma = 0;
    // The stored text of an image number that no number could be read from, as the invoice's.
    QString YSaNroImaGuardada;
    double imagenNueva = 0;
    QString YSaNomEnEm;
    QString YSaDirEnEm;
    QString YSaCiuEnEm;
    int YSaPaiEnEm = 0;
    TEnterosGuardados enterosGuardados; // YSaPaiEnEm, YSaNroId, YSaTipCons, multimport, sinStock
    QDate YSaFecIngre = fecha_cero();
    QString YSaFecIngreGuardada;
    int YSaTipCons = 4;
    QString YSaNumCons;
    QString YSaTipReg;
    // The customs number: the authority's numbers run past an integer. A stored value that is
    // no whole number stays what the engine reads it as, which every station compares, and its
    // text is in enterosGuardados.
    qint64 YSaNroId = 0;
    int estado = 0;
    QString certificadocodigodocumento;
    QString certificadonumerodocumento;
    QString acuerdonumero;
    bool MultiplesImportaciones = false;
    bool sinStock = false;
    bool ZonaFranca = false;
    TControl Control;
    TAmparoItems AmparoItems;
    TAmparoFacturas Facturas;
    TAmparoConocimientos Conocimientos;

private:
    struct SinEsquema {};
    TSolAmparo(DBConn* db, DBConn* db_depo, SinEsquema);
    void actualizo_esquema();
    void completo_columnas();
    bool existe(const QString& table, const QString& column = QString());
    bool existe_indice_de(const QString& table, const QString& index);
    void esquema(const QString& statement);
    void esquema(const QStringList& lines);
    // Create a table or an index unless another station starting at the same moment did first;
    // creo_tabla is true when this station created it.
    bool creo_tabla(const QString& table, const QStringList& columns);
    void creo_indice(const QString& table, const QString& index, const QString& columns);
    void agrego_columna(const QString& table, const QString& column, const QString& type,
                        bool* added = nullptr);
    void ensancho_columnas();
    void agrego_linea_error(const QString& table, int code, int orden, const QString& tipo,
                            int cod_error, const QString& texto, const QString& ayuda,
                            const QString& tipo_error, int linea);
    void agrego_lineas_error(const QString& table, int code, const QList<TLineaError>& lineas);
    QString fila_linea_error(int code, const TLineaError& l) const;
    void salvo(bool comparo);
    void salvo_una_vez(bool comparo);
    void salvo_en_transaccion(bool comparo);
    QString nombre_para(int code) const;
    int tomo_numero_de_mensaje();
    void compruebo_numeros() const;
    // The save's refusal of the first number it cannot keep, empty when it keeps them all.
    QString numero_no_guardable() const;
    // The first whole-number field that holds a stored text its type could not hold, named as a
    // message names it ("el año del movimiento del ítem 1"), its text in *guardado; empty when
    // none. The one check of such fields that the save and the send share: a field the save
    // refuses is never posted without it, whether the document carries it or not.
    QString entero_no_guardable(QString* guardado) const;
    // A field whose value its rule (ReglasDeCampos.h) refuses, the first one found: *campo
    // names it as a message does, *valor quotes the value and *porque says why; false when
    // every field passes. The save asks it of the DUA references and the bills, which only
    // their dialogs fill; `paraEnviar` asks it of every field that the dialogs and the editor
    // check and the request's document carries.
    bool regla_incumplida(bool paraEnviar, QString* campo, QString* valor, QString* porque) const;
    // The send's refusal of the first item it carries whose stock movement has no package type
    // in the deposit (the movement or its year is not there, or its type was never set), as the
    // item dialog refuses it; empty when every one has one.
    QString movimiento_sin_tipo_de_bulto() const;
    // The first text field that holds a NUL, named as a message names it ("el nombre de la
    // solicitud"), or empty. A NUL is no character of the authority's documents, and the
    // embedded engine's driver reads a text only up to it: such a text is neither saved nor
    // sent.
    QString campo_con_nulo() const;
    // Fields whose stored text the load found holding a NUL, as campo_con_nulo names them.
    QStringList m_textosConNulo;
    // The package types that movimiento_sin_tipo_de_bulto read, with the movements it asked
    // for: the document built next from the same load takes them rather than asking the
    // deposit again. Dropped by the next load and by the document.
    mutable std::optional<std::pair<QList<QPair<double, int>>, QHash<QString, QString>>>
        m_tiposDeBulto;
    void necesito_conexion() const;
    int codigo_nuevo();
    QString deposito_del_item(const TAmparoItem& item) const;

    // The columns that guardo_estado writes, as the tables hold them since the last load or
    // store of this object; codigo 0 when unknown.
    struct ItemLeido {
        const TAmparoItem* item = nullptr;
        int orden = 0;
        QString operacion;
        bool numerado = false;
        QString unidad;
    };
    struct Leida {
        int codigo = 0;
        quint64 cambiosItems = 0; // AmparoItems.Cambios() when read
        int estado = 0;
        QString YSaTipReg;
        qint64 YSaNroId = 0;
        std::vector<ItemLeido> items;
    };
    void recuerdo_cabecera();
    void recuerdo_item(const TAmparoItem* it, int orden);
    bool como_se_leyo() const;

    DBConn* m_db = nullptr;
    DBConn* m_dbDepo = nullptr;
    QStringList m_cambios;
    Leida m_leida;
    std::optional<int> m_numeroReservado;
    TSolicitudLeida m_cargada;
    // The code m_cargada belongs to: 0 when this object neither loaded nor saved one.
    int m_cargadaCodigo = 0;
    // The stored name of the request last read under its lock, for the messages that refuse a
    // write of a request this object has not loaded.
    std::pair<int, QString> m_nombreBloqueado;
    // The claim a mark ends on purpose with the next save.
    QString m_liberoReclamo;
    // The claim whose answer this object stores: {code, message number, mark}.
    struct Guardando {
        int codigo = 0;
        int numero = 0;
        QString marca;
    };
    std::optional<Guardando> m_guardando;
    std::shared_ptr<TEstacion> m_estacion;
    // While the start-up upgrade runs: each table's columns as read once (a schema statement
    // forgets them) and the indexes as they were when it began, so that the upgrade of a
    // current schema costs one statement per table.
    std::optional<QHash<QString, TTablaBD>> m_tablas;
    std::optional<TIndicesBD> m_indices;
};
