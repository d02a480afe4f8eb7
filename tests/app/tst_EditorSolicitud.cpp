// The request editor driven by its object names on both engines: a new request typed through
// the editor and its dialogs, stored, reopened and sent; the checks of "Aceptar"; the pop-up
// commands of the three lists; a save that fails; "Cancelar"; texts as long as the window takes.
#include "EditorFixture.h"
#include "EditorSolicitud.h"
#include "GuionModal.h"
#include "ListViewEx.h"
#include "RecordingDialogs.h"
#include "VentanaEnvio.h"
#include "WidgetText.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QTreeWidget>
#include <QtTest>

using namespace envio;
using namespace editor;

namespace {

// Drives the request editor through its dialogs and checks the result in memory, in the database
// and in what is posted. The plain structs hold what a test types into each dialog. pasosItem,
// pasoFactura and pasoConocimiento turn them into GuionModal steps that fill a dialog's children
// by object name and press its buttons. conGuion arms those steps before running the editor
// command that opens the dialogs, and then checks that every step was played. Each test slot
// builds an Entorno and Compartidos for one engine, with RecordingDialogs catching messages and
// confirmations, and reads stored rows back through env.valor or a second TSolAmparo.
struct Dua {
    QString aduana, ano, numero, item;
};
// The item dialog is filled in this field order. descripcion goes to the description fields from
// comercial onwards, one entry per field, and the rows here use one to five entries. When duas is
// not empty, the DUA list is opened and one DUA editor is played per entry.
struct Item {
    QString movimiento, ano, item, cantidad, fob;
    QStringList descripcion;
    QString norma, posicion, uc, bulto;
    QList<Dua> duas;
};
// The invoice number, date and image are typed as given, so the date must already be in the
// dd/MM/yyyy form the mask shows.
struct Factura {
    QString numero, fecha, imagen;
};
// When terrestre is not empty, the land branch is taken, and manifiesto, fecha, recinto and dna
// are not typed at all. When fecha or recinto is empty, the dialog keeps its own default. In
// idaYVuelta, the maritime bill that leaves both empty is stored with recinto 1650 and the date
// 01/01 of the current year.
struct Conocimiento {
    QString tipo, manifiesto, fecha, recinto, dna, terrestre, original, imagen, numerodua, anodua,
        aduanadua;
};

// The steps of the item dialog, its DUA list and one DUA editor per reference, in the order
// they open.
QList<GuionModal::Paso> pasosItem(const Item& it) {
    // The steps are played in list order against the dialogs as they open, so the item dialog's
    // step comes first, then the DUA list, then each DUA editor.
    QList<GuionModal::Paso> pasos;
    // The item is captured by value because the step runs later, while the command passed to
    // conGuion is running, after this function has returned.
    pasos << [it](QDialog* d) {
        QCOMPARE(d->objectName(), QString("modif_item_amparo"));
        escribo(d, "movimiento", it.movimiento);
        escribo(d, "ano", it.ano);
        escribo(d, "item", it.item);
        escribo(d, "cantidad", it.cantidad);
        escribo(d, "fob", it.fob);
        // Entry i of descripcion goes to piezas[i], so the order of the list decides which
        // description field each text lands in.
        const char* piezas[] = {"comercial", "comercial1", "comercial2", "comercial3",
                                "comercial4"};
        for (int i = 0; i < it.descripcion.size(); ++i)
            escribo(d, piezas[i], it.descripcion[i]);
        escribo(d, "norma", it.norma);
        escribo(d, "posicion", it.posicion);
        elijo(d, "uc", it.uc);
        escribo(d, "bulto", it.bulto);
        // SpeedButton1 is pressed only when the steps below include the DUA list and editors.
        // Pressing it with no matching steps would leave a dialog that the script never plays.
        if (!it.duas.isEmpty())
            pulso(d, "SpeedButton1");
        // BitBtn1 confirms the item dialog, and the item is added to the request.
        pulso(d, "BitBtn1");
    };
    if (!it.duas.isEmpty()) {
        // The count is taken by value so the list step does not hold a reference to the caller's
        // Item. With two DUAs, Agregar1 is triggered twice, and the two FrmItemDuaAmparo steps
        // appended below take MONTEVIDEO and then COLONIA.
        const int n = it.duas.size();
        pasos << [n](QDialog* d) {
            QCOMPARE(d->objectName(), QString("FrmItemsDuaAmparo"));
            for (int i = 0; i < n; ++i)
                d->findChild<QAction*>("Agregar1")->trigger();
            // The DUA list is accepted only after all of its Agregar1 triggers, so each DUA editor
            // has already been played.
            d->accept();
        };
        // Each DUA is copied into its own step so every editor gets its own values and not the
        // loop variable's last one.
        for (const Dua& du : it.duas)
            pasos << [du](QDialog* d) {
                QCOMPARE(d->objectName(), QString("FrmItemDuaAmparo"));
                elijo(d, "aduana", du.aduana);
                escribo(d, "ano", du.ano);
                escribo(d, "dua", du.numero);
                escribo(d, "item", du.item);
                pulso(d, "BitBtn1");
            };
    }
    return pasos;
}

// Returns one step that checks the dialog is the invoice dialog, fills it and confirms it with
// BitBtn1.
GuionModal::Paso pasoFactura(const Factura& f) {
    return [f](QDialog* d) {
        QCOMPARE(d->objectName(), QString("factura_amparo"));
        escribo(d, "factura", f.numero);
        escribo(d, "fecha", f.fecha);
        escribo(d, "imagen", f.imagen);
        pulso(d, "BitBtn1");
    };
}

// Returns one step for the bill dialog. The transport type is chosen first because the fields
// typed next depend on the branch taken.
GuionModal::Paso pasoConocimiento(const Conocimiento& c) {
    return [c](QDialog* d) {
        QCOMPARE(d->objectName(), QString("conocimiento_amparo"));
        elijo(d, "tipo_transporte", c.tipo);
        // A land bill types only the land manifest. The maritime and air fields are left as the
        // dialog sets them.
        if (!c.terrestre.isEmpty()) {
            escribo(d, "manif_terrestre", c.terrestre);
        } else {
            escribo(d, "manif_maritimo_aereo", c.manifiesto);
            // The date and recinto are typed only when given, so an empty value keeps the dialog's
            // default rather than blanking the field.
            if (!c.fecha.isEmpty())
                escribo(d, "fecha", c.fecha);
            if (!c.recinto.isEmpty())
                escribo(d, "recinto", c.recinto);
            escribo(d, "dna_conoc", c.dna);
        }
        // The original, image and DUA fields are typed for every transport type. For an empty
        // aduanadua, elijo is still called with the empty text.
        escribo(d, "conoc_original", c.original);
        escribo(d, "imagen", c.imagen);
        escribo(d, "numerodua", c.numerodua);
        escribo(d, "anodua", c.anodua);
        elijo(d, "aduanadua", c.aduanadua);
        pulso(d, "BitBtn1");
    };
}

// Runs a command of the editor that opens modal windows, playing the steps on them.
void conGuion(QList<GuionModal::Paso> pasos, const std::function<void()>& comando) {
    // The script is built before the command runs so it is in place when the first modal window
    // opens. It lives until after the check below.
    GuionModal guion(std::move(pasos));
    comando();
    // When not every step was played, the failure message lists the dialog names that were seen,
    // in order, so a missing or extra dialog shows up at once.
    QVERIFY2(guion.completo(), qPrintable(guion.vistas.join(',')));
}

// Finds the editor's action by object name and triggers it. A missing action fails the test with
// its name, and nothing is triggered.
void accion(Tsol_amparo& ed, const char* nombre) {
    auto* a = ed.findChild<QAction*>(QLatin1String(nombre));
    QVERIFY2(a, nombre);
    a->trigger();
}

// The selection is cleared first, so a command sees exactly one selected row. With -1 it sees
// none, which the "nothing selected" row of comandosMovimientos uses.
void eligoFila(QTreeWidget* lista, int fila) {
    lista->clearSelection();
    if (fila >= 0)
        lista->topLevelItem(fila)->setSelected(true);
}

// A header that passes every check.
void cabeceraValida(Tsol_amparo& ed) {
    // Every value here passes its check in "Aceptar". aceptar spoils one of them per row to reach
    // each message.
    escribo(&ed, "nombre", "Solicitud de prueba");
    elijo(&ed, "consignatario", kConsignatario);
    escribo(&ed, "fecha_ing", "20/03/2024");
    escribo(&ed, "origen", "CO-2024-77");
    escribo(&ed, "fecha_origen", "15/03/2024");
    escribo(&ed, "imagen", "4455");
    // BRASIL is stored as country 76, as idaYVuelta checks after the save.
    elijo(&ed, "pais", "BRASIL");
    escribo(&ed, "nom_enem", "Federación de Industrias");
    escribo(&ed, "dir_enem", "Av. Paulista 1313");
    escribo(&ed, "ciu_enem", "São Paulo");
}

// Packs each item as YSAITEM:movement:operation:numbered so a whole list can be compared with one
// QCOMPARE. For example, an added item 3 on movement 1003 that is not numbered gives "3:1003:S:0",
// and an item with no operation gives "2:1002::1".
QStringList itemsDe(const TSolAmparo& a) {
    QStringList out;
    for (int i = 0; i < a.AmparoItems.Count(); ++i) {
        const TAmparoItem* it = a.AmparoItems.Get_Item(i);
        out << QString("%1:%2:%3:%4")
                   .arg(it->YSAITEM)
                   .arg(it->YSaNroMovSt)
                   .arg(it->Operacion)
                   .arg(it->numerado ? 1 : 0);
    }
    return out;
}

// Reads the picture index of each row through the editor's static imagen_de_fila, in row order.
QList<int> imagenes(const QTreeWidget* lista) {
    QList<int> out;
    for (int i = 0; i < lista->topLevelItemCount(); ++i)
        out << Tsol_amparo::imagen_de_fila(lista->topLevelItem(i));
    return out;
}

} // namespace

// Each slot builds its own environment from its engine column and checks that env and the shared
// lists loaded before it opens an editor.
class TestEditorSolicitud : public QObject {
    Q_OBJECT

private slots:
    // QtTest calls init before each test function and each data row, so _Amparo starts out null
    // every time.
    void init() { _Amparo = nullptr; }

    // The only data is the engine column, so this test runs once per engine.
    void ventanaNueva_data() { testenv::addEngineColumn(); }
    void ventanaNueva() {
        QFETCH(QString, engine);
        Entorno env(engine);
        Compartidos c(env);
        // env.ok is checked before c.ok, so a broken environment is reported first, and a broken
        // shared list then shows its own error text.
        QVERIFY(env.ok());
        QVERIFY2(c.ok(), qPrintable(c.error));
        Tsol_amparo ed;
        QCOMPARE(ed.windowTitle(), QString("Solicitud de Amparo"));
        for (const char* e : {"nombre", "origen", "imagen", "nom_enem", "txtNumeroAmparo"})
            QCOMPARE(texto(&ed, e), QString());
        // The date masks hold only their separators.
        QCOMPARE(texto(&ed, "fecha_ing"), QString("//"));
        QCOMPARE(texto(&ed, "fecha_origen"), QString("//"));
        QCOMPARE(hijo<QComboBox>(&ed, "pais")->currentIndex(), -1);
        QCOMPARE(hijo<QComboBox>(&ed, "consignatario")->currentIndex(), -1);
        // Only the consignees identified by RUT.
        QCOMPARE(testenv::comboTexts(*hijo<QComboBox>(&ed, "consignatario")),
                 (QStringList{kConsignatario, "LOGISTICA ATLANTICA SRL"}));
        // The customs number field starts disabled. estadoAlGuardar shows that a Ctrl-click on
        // Label11 enables it.
        QVERIFY(!hijo<QLineEdit>(&ed, "txtNumeroAmparo")->isEnabled());
        // isVisibleTo is used because the editor is never shown here. It reports whether the
        // button would appear once the window is shown.
        QVERIFY(!hijo<QPushButton>(&ed, "errores")->isVisibleTo(&ed));
        // The movement list starts with no rows.
        QCOMPARE(testenv::columnTexts(*ed.movimientos()).size(), 0);
        QStringList cabeceras;
        for (int i = 0; i < ed.movimientos()->columnCount(); ++i)
            cabeceras << ed.movimientos()->headerItem()->text(i);
        QCOMPARE(cabeceras,
                 (QStringList{"Item", "Movimiento", "Año", "Cantidad", "Unidad Comercial", "FOB",
                              "Denominacion Comercial", "NCM", "Norma de Origen"}));
        // Separators are written as "-" so the whole menu layout, including its two separators,
        // compares as one string list.
        QStringList menu;
        for (QAction* a : ed.menuMovimientos()->actions())
            menu << (a->isSeparator() ? "-" : a->text());
        QCOMPARE(menu, (QStringList{"Agregar", "Modificar", "Eliminar", "-", "Setear", "-", "Subir",
                                    "Bajar"}));
    }

    void idaYVuelta_data() { testenv::addEngineColumn(); }
    // A new request typed through the editor and every dialog it opens, stored, reopened
    // field for field and sent to the relay.
    void idaYVuelta() {
        // This test runs the full round trip for one engine: typing, saving, reading back,
        // reopening and sending.
        QFETCH(QString, engine);
        Entorno env(engine);
        Compartidos c(env);
        QVERIFY(env.ok());
        QVERIFY2(c.ok(), qPrintable(c.error));
        // RecordingDialogs collects message texts in errors and confirmation texts in
        // confirmations, so none of them block the test.
        RecordingDialogs dialogs;
        // The editor works on env.amparo. After the save, env.amparo->codigo holds the new
        // request's code, so the request is reset to blank before the editor opens.
        env.amparo->Inicializo();

        // Accents, guillemets, an ampersand, an emoji and angle brackets must come back unchanged
        // from the database and in the reopened editor.
        const QString entidad = QStringLiteral("Cámara de Industrias «Sur» & Cía 😀 <norte>");
        // The first item has a 200-character first piece, two empty middle pieces and two DUAs.
        // The second item has a single piece and no DUAs, so its script never opens the DUA list.
        const QList<Item> items{
            {"1001",
             "2024",
             "1",
             "12.5",
             "1500.25",
             QStringList{QString(200, 'a'), "Segunda pieza con 'comillas'", "", "", "ñandú"},
             "Norma 3 & ACE 18",
             "8471.30.00.00",
             "KILOGRAMO",
             "BUL",
             {{"MONTEVIDEO", "2023", "123456", "3"}, {"COLONIA", "2024", "77", "1"}}},
            {"15",
             "2025",
             "2",
             "3",
             "99.5",
             QStringList{"Electrodomésticos"},
             "ACE 35",
             "8516.60.00.00",
             "UNIDAD",
             "CNT",
             {}},
        };
        const QList<Factura> facturas{{"A-0001", "01/02/2024", "556677"},
                                      {"B-0002", "03/02/2024", "556678"}};
        // One bill per branch. The maritime bill leaves date and recinto to the dialog, the air
        // bill types a date, and the land bill fills only the land manifest.
        const QList<Conocimiento> conocimientos{
            {"MARITIMO", "MAN1234", "", "", "55", "", "BL-1", "9001", "4321", "2024", "MONTEVIDEO"},
            {"AEREO", "AWB9", "05/02/2024", "", "0", "", "AWB-2", "9002", "", "", ""},
            {"CARRETERO", "", "", "", "", "MIC-77", "CRT-3", "9003", "", "", ""},
        };

        Tsol_amparo ed;
        // The editor is shown so the dialogs it opens have a visible parent, and so the focus
        // checks in other tests behave as in use.
        ed.show();
        cabeceraValida(ed);
        escribo(&ed, "nom_enem", entidad);
        escribo(&ed, "acuerdonumero", "AC18");
        escribo(&ed, "certificadocodigodocumento", "CO1");
        escribo(&ed, "certificadonumerodocumento", "VU-9988");
        // Checking multimp sets MultiplesImportaciones, which is checked after the save.
        hijo<QCheckBox>(&ed, "multimp")->setChecked(true);
        // Each Agregar command opens a new modal dialog, so each one runs under its own script.
        for (const Item& it : items)
            conGuion(pasosItem(it), [&] { accion(ed, "Agregar3"); });
        for (const Factura& f : facturas)
            conGuion({pasoFactura(f)}, [&] { accion(ed, "Agregar1"); });
        for (const Conocimiento& k : conocimientos)
            conGuion({pasoConocimiento(k)}, [&] { accion(ed, "Agregar2"); });
        // No message may appear while the dialogs are filled. Any validation message in a dialog
        // would also show up here.
        QCOMPARE(dialogs.errors.join(" / "), QString());
        // Column 2 of the bill list shows the arrival date. The maritime bill got the default
        // 01/01 of the current year, and the land bill, which has no date, shows "--".
        QCOMPARE(testenv::columnTexts(*ed.conocimientos(), 2),
                 (QStringList{QStringLiteral("01/01/%1").arg(QDate::currentDate().year()),
                              "05/02/2024", "--"}));
        // "Aceptar" runs the checks and stores the request. With no error recorded, the dialog
        // ends Accepted.
        pulso(&ed, "aceptar");
        QCOMPARE(dialogs.errors.join(" / "), QString());
        QCOMPARE(ed.result(), int(QDialog::Accepted));

        // Stored: read back into another object.
        const int code = env.amparo->codigo;
        QVERIFY(code > 0);
        // A second request object reads back from the database, so these checks see what was
        // stored and not the editor's memory.
        TSolAmparo b(env.db.get(), env.db.get());
        QVERIFY(b.Cargo(code));
        QCOMPARE(b.nombre, QString("Solicitud de prueba"));
        QCOMPARE(b.YSaNumCons, kRutConsignatario);
        QCOMPARE(b.YSaFecIngre, QDate(2024, 3, 20));
        QCOMPARE(b.YSaCerOri, QString("CO-2024-77"));
        QCOMPARE(b.YSaFecEmi, QDate(2024, 3, 15));
        QCOMPARE(b.YSaNroIma, 4455.0);
        QCOMPARE(b.YSaPaiEnEm, 76);
        QCOMPARE(b.YSaNomEnEm, entidad);
        QCOMPARE(b.YSaDirEnEm, QString("Av. Paulista 1313"));
        QCOMPARE(b.YSaCiuEnEm, QString("São Paulo"));
        QCOMPARE(b.acuerdonumero, QString("AC18"));
        QCOMPARE(b.certificadocodigodocumento, QString("CO1"));
        QCOMPARE(b.certificadonumerodocumento, QString("VU-9988"));
        QVERIFY(b.MultiplesImportaciones);
        // sinStock was never set through the editor, so it must be stored as false.
        QVERIFY(!b.sinStock);
        // A new request with no customs number is stored with state 9 and number 0, waiting to be
        // sent.
        QCOMPARE(b.estado, 9);
        QCOMPARE(b.YSaNroId, qint64(0));
        QCOMPARE(b.AmparoItems.Count(), 2);
        for (int i = 0; i < items.size(); ++i) {
            const Item& e = items[i];
            const TAmparoItem* it = b.AmparoItems.Get_Item(i);
            // Numbers typed as text are compared after the same conversion. For example, "12.5"
            // must come back as 12.5.
            QCOMPARE(it->YSaNroMovSt, e.movimiento.toDouble());
            QCOMPARE(it->YSaAnoMovSt, e.ano.toInt());
            QCOMPARE(it->YSAITEM, e.item.toInt());
            QCOMPARE(it->YSaCntUni, e.cantidad.toDouble());
            QCOMPARE(it->YSaFobDol, e.fob.toDouble());
            const QStringList piezas{it->YSADenCom, it->YSADenCom1, it->YSADenCom2, it->YSADenCom3,
                                     it->YSADenCom4};
            // value(p) returns an empty string past the list's end. So the second item, with one
            // piece, must have four empty pieces stored.
            for (int p = 0; p < 5; ++p)
                QCOMPARE(piezas[p], e.descripcion.value(p));
            QCOMPARE(it->YSaAcu, e.norma);
            QCOMPARE(it->YSaNCM, e.posicion);
            // The unit is stored as a code, so it is turned back into its name through the shared
            // unit list before comparing.
            QCOMPARE(c.uc->doy_nombre(it->YSAUNICOMER), e.uc);
            // Every item added through the editor is stored with operation "S".
            QCOMPARE(it->Operacion, QString("S"));
            // The DUA count must match the script: two for the first item and none for the second.
            QCOMPARE(it->Duas.Count(), e.duas.size());
            for (int j = 0; j < e.duas.size(); ++j) {
                const TAmparoItemDua* du = it->Duas.Get_Item(j);
                QCOMPARE(c.aduanas->doy_nombre(du->aduana), e.duas[j].aduana);
                QCOMPARE(du->Ano, e.duas[j].ano.toInt());
                QCOMPARE(du->Numero, e.duas[j].numero.toInt());
                QCOMPARE(du->Item, e.duas[j].item.toInt());
            }
            // The package type typed in the item dialog ends up in the movement's CARGA001 row,
            // and the save links that movement to the request's code.
            QCOMPARE(env.valor(QString("select tipobulto from CARGA001 where movimiento=%1")
                                   .arg(e.movimiento)),
                     e.bulto);
            QCOMPARE(
                env.valor(
                    QString("select amparo from CARGA001 where movimiento=%1").arg(e.movimiento)),
                QString::number(code));
        }
        // Invoices come back in the order they were added.
        QCOMPARE(b.Facturas.Count(), 2);
        for (int i = 0; i < facturas.size(); ++i) {
            const TAmparoFactura* f = b.Facturas.get_item(i);
            QCOMPARE(f->YSaFacNro, facturas[i].numero);
            QCOMPARE(f->YSaFacFec.toString("dd/MM/yyyy"), facturas[i].fecha);
            QCOMPARE(f->YSaFacIma, facturas[i].imagen.toDouble());
        }
        QCOMPARE(b.Conocimientos.Count(), 3);
        const TAmparoConocimiento* k1 = b.Conocimientos.get_item(0);
        // The maritime bill is stored as type 1. With no recinto typed it gets 1650, with no date
        // it gets 01/01 of the current year, and its MONTEVIDEO DUA customs office is stored as 1.
        QCOMPARE(k1->YSaCoTpoTra, 1);
        QCOMPARE(k1->YSaCoNroMic, QString("MAN1234"));
        QCOMPARE(k1->YSaCoDep, QString("1650"));
        QCOMPARE(k1->YSACoFechArr, QDate(QDate::currentDate().year(), 1, 1));
        QCOMPARE(k1->YSAConRoDna, 55);
        QCOMPARE(k1->YSaCoOri, QString("BL-1"));
        QCOMPARE(k1->YSaCoIma, 9001.0);
        QCOMPARE(k1->NumeroDUA, 4321);
        QCOMPARE(k1->AnoDUA, 2024);
        QCOMPARE(k1->AduanaDUA, 1);
        const TAmparoConocimiento* k2 = b.Conocimientos.get_item(1);
        // The air bill is stored as type 4 with recinto 2081, which the dialog chose because none
        // was typed, and its typed date.
        QCOMPARE(k2->YSaCoTpoTra, 4);
        QCOMPARE(k2->YSaCoDep, QString("2081"));
        QCOMPARE(k2->YSACoFechArr, QDate(2024, 2, 5));
        QCOMPARE(k2->YSaCoNroMic, QString("AWB9"));
        // The air bill had no DUA number typed, so 0 is stored.
        QCOMPARE(k2->NumeroDUA, 0);
        const TAmparoConocimiento* k3 = b.Conocimientos.get_item(2);
        // The land bill is stored as type 7. Its land manifest goes to YSACoMicTer and not to
        // YSaCoNroMic.
        QCOMPARE(k3->YSaCoTpoTra, 7);
        QCOMPARE(k3->YSACoMicTer, QString("MIC-77"));
        QCOMPARE(k3->YSaCoOri, QString("CRT-3"));
        QCOMPARE(k3->YSaCoIma, 9003.0);

        // Reopened: the editor shows what was typed.
        env.amparo->Inicializo();
        QVERIFY(env.amparo->Cargo(code));
        Tsol_amparo otra;
        otra.cargo_form();
        QCOMPARE(texto(&otra, "nombre"), QString("Solicitud de prueba"));
        QCOMPARE(texto(&otra, "consignatario"), kConsignatario);
        QCOMPARE(texto(&otra, "fecha_ing"), QString("20/03/2024"));
        QCOMPARE(texto(&otra, "fecha_origen"), QString("15/03/2024"));
        QCOMPARE(texto(&otra, "origen"), QString("CO-2024-77"));
        QCOMPARE(texto(&otra, "imagen"), QString("4455"));
        QCOMPARE(texto(&otra, "pais"), QString("BRASIL"));
        QCOMPARE(texto(&otra, "nom_enem"), entidad);
        QCOMPARE(texto(&otra, "ciu_enem"), QString("São Paulo"));
        QCOMPARE(texto(&otra, "acuerdonumero"), QString("AC18"));
        // With no customs number, the field shows 0 rather than staying empty.
        QCOMPARE(texto(&otra, "txtNumeroAmparo"), QString("0"));
        QVERIFY(hijo<QCheckBox>(&otra, "multimp")->isChecked());
        // Rows are joined with "|". The item number is padded to 3 places and the movement to 15.
        // Quantities get three decimals and FOB two, both right-aligned, so 12.5 shows as "12.500"
        // and 99.5 as "99.50". Only the first description piece is shown.
        QCOMPARE(
            testenv::rowTexts(*otra.movimientos()),
            (QStringList{"  1|           1001|2024|         12.500|KILOGRAMO|        1500.25|" +
                             QString(200, 'a') + "|8471.30.00.00|Norma 3 & ACE 18",
                         "  2|             15|2025|          3.000|UNIDAD|          99.50|"
                         "Electrodomésticos|8516.60.00.00|ACE 35"}));
        // Both items were added with operation "S" and are not numbered, which gives picture 0, as
        // the rows of comandosMovimientos also show.
        QCOMPARE(imagenes(otra.movimientos()), (QList<int>{0, 0}));
        QCOMPARE(testenv::rowTexts(*otra.facturas()),
                 (QStringList{"A-0001|01/02/2024|556677", "B-0002|03/02/2024|556678"}));
        QCOMPARE(
            testenv::rowTexts(*otra.conocimientos()),
            (QStringList{"MARITIMO|MAN1234|" +
                             QStringLiteral("01/01/%1").arg(QDate::currentDate().year()) + "|BL-1",
                         "AEREO|AWB9|05/02/2024|AWB-2", "CARRETERO|MIC-77|--|CRT-3"}));

        // The item dialog shows the stored item again.
        eligoFila(otra.movimientos(), 0);
        conGuion({[&](QDialog* d) {
                     // The movement and quantity are shown padded, so they are trimmed before
                     // comparing.
                     QCOMPARE(texto(d, "movimiento").trimmed(), QString("1001"));
                     QCOMPARE(texto(d, "cantidad").trimmed(), QString("12.500"));
                     QCOMPARE(texto(d, "posicion"), QString("8471.30.00.00"));
                     QCOMPARE(texto(d, "uc"), QString("KILOGRAMO"));
                     QCOMPARE(texto(d, "bulto"), QString("BUL"));
                     QCOMPARE(texto(d, "comercial1"), QString("Segunda pieza con 'comillas'"));
                     // The dialog is rejected, so the check changes nothing in the request.
                     d->reject();
                 }},
                 [&] { accion(otra, "Modificar1"); });

        // Sent through the send window: the posted document verifies and the answer numbers it.
        env.relay.queue({{200, respuesta({aceptado({{"NRO_SA", "8080"}})})}});
        TfrmEnvioWS envio(env.objetos());
        envio.cargo_form();
        // The send window lists the request saved above under its name, since its state is 9.
        QCOMPARE(testenv::columnTexts(*envio.lista()), QStringList{"Solicitud de prueba"});
        // Marcartodos1 marks every listed request, and the click on "enviar" posts them.
        envio.findChild<QAction*>("Marcartodos1")->trigger();
        QTest::mouseClick(envio.findChild<QPushButton*>("enviar"), Qt::LeftButton);
        QCOMPARE(dialogs.errors.join(" / "), QString());
        // Exactly one post reaches the relay for the one marked request.
        QCOMPARE(env.relay.requests().size(), 1);
        const QByteArray documento = documentoPublicado(env.relay.requests().first());
        const Verificacion v = verifico(documento);
        // verifico must return code 0 for the posted document. Its output text becomes the failure
        // message otherwise.
        QVERIFY2(v.codigo == 0, qPrintable(v.salida));
        // The land bill's manifest must be in the posted document.
        QVERIFY(documento.contains("MIC-77"));
        QCOMPARE(env.valor(QString("select YSaNroId from AMP00001 where codigo=%1").arg(code)),
                 QString("8080"));
        QCOMPARE(env.valor(QString("select estado from AMP00001 where codigo=%1").arg(code)),
                 QString("3"));
    }

    // Each row spoils one field of a valid header and gives the one message and the focused field
    // expected. An empty message means the save must succeed.
    void aceptar_data() {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("valor");
        QTest::addColumn<QString>("mensaje");
        QTest::addColumn<QString>("foco");
        const QString e = testenv::currentEngine();
        QTest::newRow("1 name") << e << "nombre"
                                << ""
                                << "Solicitud debe tener un nombre para identificarla"
                                << "nombre";
        QTest::newRow("2 consignee") << e << "consignatario"
                                     << ""
                                     << "Nombre dle Consignatario Invalido"
                                     << "consignatario";
        QTest::newRow("3 entry date empty")
            << e << "fecha_ing"
            << ""
            << "Fecha de Ingreso de la Mercaderia a Regimen Suspensivo invalida"
            << "fecha_ing";
        // A date that the mask accepts but the calendar does not, 31 February, must fail the same
        // check as an empty date.
        QTest::newRow("3 entry date 31/02")
            << e << "fecha_ing"
            << "31/02/2024"
            << "Fecha de Ingreso de la Mercaderia a Regimen Suspensivo invalida"
            << "fecha_ing";
        QTest::newRow("3 entry date zero")
            << e << "fecha_ing"
            << "30/12/1899"
            << "Fecha de Ingreso de la Mercaderia a Regimen Suspensivo invalida"
            << "fecha_ing";
        QTest::newRow("4 certificate") << e << "origen"
                                       << ""
                                       << "Numero de Certificado de Origen Invalido"
                                       << "origen";
        QTest::newRow("5 certificate date") << e << "fecha_origen"
                                            << ""
                                            << "Fecha de Certificado de Origen Invalida"
                                            << "fecha_origen";
        QTest::newRow("6 image") << e << "imagen"
                                 << ""
                                 << "Nro de Aduana de Imagen del Certificado de Origen Invalida"
                                 << "imagen";
        // "imagen+certif" types image 0 together with a certificate document code, and this pair
        // is accepted.
        QTest::newRow("6 image 0 with a document code passes") << e << "imagen+certif"
                                                               << "0"
                                                               << ""
                                                               << "";
        QTest::newRow("7 entity name") << e << "nom_enem"
                                       << ""
                                       << "Nombre de Entidad Emisora del Certificado Invalida"
                                       << "nom_enem";
        QTest::newRow("8 entity address") << e << "dir_enem"
                                          << ""
                                          << "Direccion de Entidad Emisora del Certificado Invalida"
                                          << "dir_enem";
        QTest::newRow("9 entity city") << e << "ciu_enem"
                                       << ""
                                       << "Ciudad de Entidad Emisora del Certificado Invalida"
                                       << "ciu_enem";
        QTest::newRow("10 country") << e << "pais"
                                    << ""
                                    << "Pais de Entidad Emisora del Certificado Invalida"
                                    << "pais";
        // A name of three blanks counts as a name, so the save goes through.
        QTest::newRow("blanks count as content") << e << "nombre"
                                                 << "   "
                                                 << ""
                                                 << "";
        // The consignee is deleted from its table after the editor filled its list, so the combo
        // still offers a row that no longer exists.
        QTest::newRow("consignee removed since the list was filled")
            << e << "borrado"
            << ""
            << "Nombre dle Consignatario Invalido"
            << "consignatario";
    }
    // Each check of "Aceptar": its message, the field it focuses, nothing stored.
    void aceptar() {
        QFETCH(QString, engine);
        QFETCH(QString, control);
        QFETCH(QString, valor);
        QFETCH(QString, mensaje);
        QFETCH(QString, foco);
        Entorno env(engine);
        Compartidos c(env);
        QVERIFY(env.ok());
        QVERIFY2(c.ok(), qPrintable(c.error));
        RecordingDialogs dialogs;
        env.amparo->Inicializo();
        Tsol_amparo ed;
        ed.show();
        cabeceraValida(ed);
        // A combo cannot be typed empty, so its selection is cleared instead.
        if (control == "consignatario" || control == "pais") {
            hijo<QComboBox>(&ed, qPrintable(control))->setCurrentIndex(-1);
        } else if (control == "borrado") {
            // The deletion goes straight to the database while the editor stays open. Its combo is
            // not refreshed.
            QCOMPARE(env.fixture.exec("AMPARO", "delete from DUA00004 where codigo='" +
                                                    kRutConsignatario + "'"),
                     QString());
        } else if (control == "imagen+certif") {
            escribo(&ed, "imagen", valor);
            escribo(&ed, "certificadocodigodocumento", "CO");
        } else {
            escribo(&ed, qPrintable(control), valor);
        }
        // The message is chosen inside "Aceptar", so one click per row is enough.
        pulso(&ed, "aceptar");
        // Rows that pass must save one request, and the table then holds exactly one row.
        if (mensaje.isEmpty()) {
            QCOMPARE(dialogs.errors.join(" / "), QString());
            QCOMPARE(ed.result(), int(QDialog::Accepted));
            QCOMPARE(env.valor("select count(*) from AMP00001"), QString("1"));
            return;
        }
        // Exactly one message: the first failing check stops the others from adding theirs.
        QCOMPARE(dialogs.errors, QStringList{mensaje});
        QVERIFY(ed.focusWidget());
        // The check moves focus to the field it names, so the user lands on the value to correct.
        QCOMPARE(ed.focusWidget()->objectName(), foco);
        QVERIFY(ed.isVisible());
        // A failed check leaves the window open and stores nothing.
        QCOMPARE(env.valor("select count(*) from AMP00001"), QString("0"));
    }

    void abiertaSegunEstado_data() {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<int>("estado");
        QTest::addColumn<QString>("tipReg");
        QTest::addColumn<bool>("conErrores");
        QTest::addColumn<bool>("erroresVisible");
        QTest::addColumn<QString>("titulo");
        const QString e = testenv::currentEngine();
        QTest::newRow("prepared") << e << 0 << "" << false << false << "Solicitud de Amparo";
        // State 4 shows "Errores" even with no stored lines.
        QTest::newRow("state 4 without stored lines")
            << e << 4 << "A" << false << true << "Solicitud de Amparo";
        // Stored error lines show "Errores" for a request in state 9.
        QTest::newRow("stored error lines")
            << e << 9 << "" << true << true << "Solicitud de Amparo";
        // Registration type D opens the window as a release, with its own title.
        QTest::newRow("registration type D")
            << e << 3 << "D" << false << false << "Solicitud de Desamparo";
    }
    // An existing request opens with "Errores" when it has answers to show, and as a release
    // when its registration type says so; "Errores" shows the request's lines.
    void abiertaSegunEstado() {
        QFETCH(QString, engine);
        QFETCH(int, estado);
        QFETCH(QString, tipReg);
        QFETCH(bool, conErrores);
        QFETCH(bool, erroresVisible);
        QFETCH(QString, titulo);
        Entorno env(engine);
        Compartidos c(env);
        QVERIFY(env.ok());
        QVERIFY2(c.ok(), qPrintable(c.error));
        RecordingDialogs dialogs;
        // A stored request named "abierta" is made with the given state and no customs number.
        const int code = env.solicitud("abierta", estado, 0);
        // This adds one answer line whose text, "Mal dato", the errors window shows in its column
        // 1.
        if (conErrores)
            env.amparo->agrego_error(code, 1, "E", 55, "Mal dato", "", "D", 0);
        QVERIFY(env.amparo->Cargo(code));
        // The registration type is set in memory after Cargo and before cargo_form, so the editor
        // reads it when it builds its title.
        env.amparo->YSaTipReg = tipReg;
        Tsol_amparo ed;
        ed.cargo_form();
        QCOMPARE(ed.windowTitle(), titulo);
        auto* errores = hijo<QPushButton>(&ed, "errores");
        QCOMPARE(errores->isVisibleTo(&ed), erroresVisible);
        if (!conErrores)
            return;
        QStringList lineas;
        // Pressing "Errores" opens frmErroresAmparo. Its list is read and the window is rejected.
        conGuion({[&](QDialog* d) {
                     QCOMPARE(d->objectName(), QString("frmErroresAmparo"));
                     lineas = testenv::columnTexts(*d->findChild<QTreeWidget*>("lista"), 1);
                     d->reject();
                 }},
                 [&] { pulso(&ed, "errores"); });
        QCOMPARE(lineas, QStringList{"Mal dato"});
    }

    // Each row gives the customs number and the operation of the request's single item, whether
    // the number is typed by hand, and the state and number that must be stored.
    void estadoAlGuardar_data() {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<int>("nroId");
        QTest::addColumn<QString>("operacion");
        QTest::addColumn<bool>("manual");
        QTest::addColumn<int>("estado");
        QTest::addColumn<int>("nroGuardado");
        const QString e = testenv::currentEngine();
        QTest::newRow("no number: to send") << e << 0 << "" << false << 9 << 0;
        // A numbered request with an added item goes back to state 9, to be sent again with its
        // number 700.
        QTest::newRow("numbered, an added item: to send") << e << 700 << "S" << false << 9 << 700;
        QTest::newRow("numbered, nothing pending: stays numbered")
            << e << 700 << "X" << false << 3 << 700;
        // A number typed by hand on a request with nothing pending is stored with state 3.
        QTest::newRow("number typed by hand, nothing pending") << e << 0 << "" << true << 3 << 123;
    }
    // The state that "Aceptar" stores, and the customs number typed by hand.
    void estadoAlGuardar() {
        QFETCH(QString, engine);
        QFETCH(int, nroId);
        QFETCH(QString, operacion);
        QFETCH(bool, manual);
        QFETCH(int, estado);
        QFETCH(int, nroGuardado);
        Entorno env(engine);
        Compartidos c(env);
        QVERIFY(env.ok());
        QVERIFY2(c.ok(), qPrintable(c.error));
        RecordingDialogs dialogs;
        // The single item is marked numbered only when the request has a customs number.
        const int code = env.solicitud("guardada", 0, nroId, {{operacion, nroId > 0}});
        // The consignee is set to the RUT the editor's list offers, and the address and city are
        // typed below, so every header check passes.
        QCOMPARE(env.fixture.exec("AMPARO", QString("update AMP00001 set YSaNumCons='%1' where "
                                                    "codigo=%2")
                                                .arg(kRutConsignatario)
                                                .arg(code)),
                 QString());
        QVERIFY(env.amparo->Cargo(code));
        // YSaTipReg is set to "S" in memory. The manual row checks that the save stores it empty.
        env.amparo->YSaTipReg = QStringLiteral("S");
        Tsol_amparo ed;
        ed.show();
        ed.cargo_form();
        escribo(&ed, "dir_enem", "Calle 1");
        escribo(&ed, "ciu_enem", "Ciudad");
        if (manual) {
            auto* numero = hijo<QLineEdit>(&ed, "txtNumeroAmparo");
            // A plain click on Label11 leaves the number field disabled. Only a Ctrl-click enables
            // it.
            QTest::mouseClick(hijo<QLabel>(&ed, "Label11"), Qt::LeftButton);
            QVERIFY(!numero->isEnabled());
            QTest::mouseClick(hijo<QLabel>(&ed, "Label11"), Qt::LeftButton, Qt::ControlModifier);
            QVERIFY(numero->isEnabled());
            escribo(&ed, "txtNumeroAmparo", "123");
            // The typed number reaches the request at once, before "Aceptar".
            QCOMPARE(env.amparo->YSaNroId, qint64(123));
        }
        pulso(&ed, "aceptar");
        QCOMPARE(dialogs.errors.join(" / "), QString());
        QCOMPARE(env.valor(QString("select estado from AMP00001 where codigo=%1").arg(code)),
                 QString::number(estado));
        QCOMPARE(env.valor(QString("select YSaNroId from AMP00001 where codigo=%1").arg(code)),
                 QString::number(nroGuardado));
        // Typing the number by hand also clears the registration type in the stored row.
        if (manual)
            QCOMPARE(env.valor(QString("select YSaTipReg from AMP00001 where codigo=%1").arg(code)),
                     QString());
    }

    // Each row selects one row of a three-item request with a given customs number, triggers one
    // command, and lists the items, the row pictures and the registration type that must follow.
    void comandosMovimientos_data() {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<int>("nroId");
        QTest::addColumn<int>("fila");
        QTest::addColumn<QString>("accion");
        QTest::addColumn<QStringList>("items");   // YSAITEM:movement:operation:numbered
        QTest::addColumn<QList<int>>("imagenes"); // row pictures afterwards
        QTest::addColumn<QString>("tipReg");
        const QString e = testenv::currentEngine();
        // Three items: 1001 numbered, 1002 numbered, 1003 added ("S", not numbered).
        QTest::newRow("delete a numbered item of a numbered request")
            << e << 500 << 0 << "Eliminar1" << QStringList{"1:1001:D:1", "2:1002::1", "3:1003:S:0"}
            << QList<int>{2, 1, 0} << "";
        // An added item that is not numbered is removed outright from a numbered request.
        QTest::newRow("delete a new item of a numbered request")
            << e << 500 << 2 << "Eliminar1" << QStringList{"1:1001::1", "2:1002::1"}
            << QList<int>{1, 1} << "";
        // Without a customs number, the item is removed, and the others keep their item numbers 2
        // and 3.
        QTest::newRow("delete in a request without number")
            << e << 0 << 0 << "Eliminar1" << QStringList{"2:1002::1", "3:1003:S:0"}
            << QList<int>{1, 0} << "";
        // Releasing an item marks it D and sets the request's registration type to "B".
        QTest::newRow("release") << e << 500 << 1 << "Desamparar1"
                                 << QStringList{"1:1001::1", "2:1002:D:1", "3:1003:S:0"}
                                 << QList<int>{1, 2, 0} << "B";
        QTest::newRow("added movement")
            << e << 500 << 0 << "AgregarMovimiento1"
            << QStringList{"1:1001:S:1", "2:1002::1", "3:1003:S:0"} << QList<int>{0, 1, 0} << "";
        QTest::newRow("no operation")
            << e << 500 << 2 << "SinOperacion1"
            << QStringList{"1:1001::1", "2:1002::1", "3:1003::0"} << QList<int>{1, 1, 1} << "";
        QTest::newRow("numbered") << e << 500 << 2 << "Numerado1"
                                  << QStringList{"1:1001::1", "2:1002::1", "3:1003::1"}
                                  << QList<int>{1, 1, 1} << "";
        QTest::newRow("not numbered")
            << e << 500 << 0 << "NoNumerado1"
            << QStringList{"1:1001:A:0", "2:1002::1", "3:1003:S:0"} << QList<int>{0, 1, 0} << "";
        // Moving up from the first row changes nothing.
        QTest::newRow("up from the first row")
            << e << 500 << 0 << "Subir1" << QStringList{"1:1001::1", "2:1002::1", "3:1003:S:0"}
            << QList<int>{1, 1, 0} << "";
        // Moving up from the last row swaps rows 2 and 3 and renumbers them. Movement 1003 becomes
        // item 2 and 1002 becomes item 3.
        QTest::newRow("up from the last row")
            << e << 500 << 2 << "Subir1" << QStringList{"1:1001::1", "2:1003:S:0", "3:1002::1"}
            << QList<int>{1, 0, 1} << "";
        QTest::newRow("down from the last row")
            << e << 500 << 2 << "Bajar1" << QStringList{"1:1001::1", "2:1002::1", "3:1003:S:0"}
            << QList<int>{1, 1, 0} << "";
        QTest::newRow("down from the first row")
            << e << 500 << 0 << "Bajar1" << QStringList{"1:1002::1", "2:1001::1", "3:1003:S:0"}
            << QList<int>{1, 1, 0} << "";
        // With no row selected, nothing changes and no confirmation is asked.
        QTest::newRow("nothing selected")
            << e << 500 << -1 << "Eliminar1" << QStringList{"1:1001::1", "2:1002::1", "3:1003:S:0"}
            << QList<int>{1, 1, 0} << "";
    }
    // The movement list's pop-up commands change the request in memory only.
    void comandosMovimientos() {
        QFETCH(QString, engine);
        QFETCH(int, nroId);
        QFETCH(int, fila);
        QFETCH(QString, accion);
        QFETCH(QStringList, items);
        QFETCH(QList<int>, imagenes);
        QFETCH(QString, tipReg);
        Entorno env(engine);
        Compartidos c(env);
        QVERIFY(env.ok());
        QVERIFY2(c.ok(), qPrintable(c.error));
        RecordingDialogs dialogs;
        // The request has three items: two numbered with no operation, and one added with "S" that
        // is not numbered.
        const int code = env.solicitud("lista", 3, nroId, {{"", true}, {"", true}, {"S", false}});
        QVERIFY(env.amparo->Cargo(code));
        Tsol_amparo ed;
        ed.cargo_form();
        eligoFila(ed.movimientos(), fila);
        ::accion(ed, qPrintable(accion));
        QCOMPARE(itemsDe(*env.amparo), items);
        QCOMPARE(::imagenes(ed.movimientos()), imagenes);
        QCOMPARE(env.amparo->YSaTipReg, tipReg);
        // A delete with a selected row asks exactly once, naming the movement. Row 2, for example,
        // names 1003/2024.
        if (accion == "Eliminar1" && fila >= 0)
            QCOMPARE(dialogs.confirmations,
                     QStringList{
                         QString("Seguro desea eliminar el Movimiento %1/2024?").arg(1001 + fila)});
        // Nothing is stored before "Aceptar".
        QCOMPARE(env.valor(QString("select count(*) from AMP00002 where codigo=%1").arg(code)),
                 QString("3"));
    }

    void comandosFacturasYConocimientos_data() { testenv::addEngineColumn(); }
    // Deleting asks first; "No" keeps the row; "Modificar" (also a double click) edits in place.
    void comandosFacturasYConocimientos() {
        QFETCH(QString, engine);
        Entorno env(engine);
        Compartidos c(env);
        QVERIFY(env.ok());
        QVERIFY2(c.ok(), qPrintable(c.error));
        RecordingDialogs dialogs;
        // The invoices and the bill are built only in memory, then shown through cargo_form.
        // Nothing is stored in this test.
        env.amparo->Inicializo();
        for (const char* n : {"F1", "F2"}) {
            TAmparoFactura* f = env.amparo->Facturas.Add();
            f->YSaFacNro = n;
            f->YSaFacFec = QDate(2024, 1, 2);
            f->YSaFacIma = 10;
        }
        TAmparoConocimiento* k = env.amparo->Conocimientos.Add();
        k->YSaCoTpoTra = 4;
        k->YSaCoOri = "AWB-1";
        k->YSaCoDep = "2081";
        k->YSACoFechArr = QDate(2024, 6, 1);
        Tsol_amparo ed;
        ed.cargo_form();
        ed.show();

        // With answer set to false, the confirmation is answered "No": it is recorded, naming F2,
        // and both invoices stay.
        dialogs.answer = false;
        eligoFila(ed.facturas(), 1);
        accion(ed, "Eliminar2");
        QCOMPARE(dialogs.confirmations, QStringList{"Seguro desea eliminar la Factura F2?"});
        QCOMPARE(env.amparo->Facturas.Count(), 2);
        // Answered "Yes", the same command removes F2 from the list.
        dialogs.answer = true;
        accion(ed, "Eliminar2");
        QCOMPARE(testenv::columnTexts(*ed.facturas()), QStringList{"F1"});

        // The pointer to the remaining row is taken before the edit, so the double click is aimed
        // at it.
        QTreeWidgetItem* fila = ed.facturas()->topLevelItem(0);
        conGuion({[](QDialog* d) {
                     QCOMPARE(texto(d, "fecha"), QString("02/01/2024"));
                     QCOMPARE(texto(d, "imagen"), QString("10"));
                     escribo(d, "factura", "F1-bis");
                     pulso(d, "BitBtn1");
                 }},
                 [&] {
                     // visualItemRect needs the list laid out, which happened when the editor was
                     // shown above.
                     const QRect r = ed.facturas()->visualItemRect(fila);
                     // The press of a double click selects the row, then the double click
                     // arrives.
                     QTest::mouseClick(ed.facturas()->viewport(), Qt::LeftButton, {}, r.center());
                     emit ed.facturas()->itemDoubleClicked(fila, 0);
                 });
        // The edit changes the existing invoice in place, and the list row shows the new number.
        QCOMPARE(env.amparo->Facturas.get_item(0)->YSaFacNro, QString("F1-bis"));
        QCOMPARE(testenv::columnTexts(*ed.facturas()), QStringList{"F1-bis"});

        // An existing bill shows its stored recinto and date, not the type's defaults; a new
        // bill starts with the type of the last one.
        eligoFila(ed.conocimientos(), 0);
        conGuion({[](QDialog* d) {
                     QCOMPARE(texto(d, "tipo_transporte"), QString("AEREO"));
                     QCOMPARE(texto(d, "recinto"), QString("2081"));
                     QCOMPARE(texto(d, "fecha"), QString("01/06/2024"));
                     QCOMPARE(texto(d, "numerodua"), QString());
                     escribo(d, "recinto", "3000");
                     pulso(d, "BitBtn1");
                 }},
                 [&] { accion(ed, "Modificar3"); });
        // k still points at the bill that was edited, which shows the dialog wrote into the same
        // object rather than replacing it.
        QCOMPARE(k->YSaCoDep, QString("3000"));
        // The new bill's dialog starts as AEREO, copying the last bill. Rejecting it adds nothing.
        conGuion({[](QDialog* d) {
                     QCOMPARE(texto(d, "tipo_transporte"), QString("AEREO"));
                     d->reject();
                 }},
                 [&] { accion(ed, "Agregar2"); });
        QCOMPARE(env.amparo->Conocimientos.Count(), 1);
        eligoFila(ed.conocimientos(), 0);
        // Deleting a bill asks with its original document number, AWB-1.
        accion(ed, "Eliminar3");
        QCOMPARE(dialogs.confirmations.last(),
                 QString("Seguro desea eliminar el Conocimiento AWB-1?"));
        QCOMPARE(env.amparo->Conocimientos.Count(), 0);
    }

    void guardadoFallido_data() { testenv::addEngineColumn(); }
    // A save that the database refuses half-way keeps the window open with what was typed
    // and stores nothing; once the cause is gone the same window saves.
    void guardadoFallido() {
        QFETCH(QString, engine);
        Entorno env(engine);
        Compartidos c(env);
        QVERIFY(env.ok());
        QVERIFY2(c.ok(), qPrintable(c.error));
        RecordingDialogs dialogs;
        env.amparo->Inicializo();
        // The trigger is written in each engine's own syntax, and both raise "factura rechazada"
        // on any invoice insert.
        const bool maria = env.fixture.isMariaDb();
        QCOMPARE(
            env.fixture.exec(
                "AMPARO", maria ? "create trigger rechazo before insert on AMP00003 for each row "
                                  "signal sqlstate '45000' set message_text='factura rechazada'"
                                : "create trigger rechazo before insert on AMP00003 begin select "
                                  "raise(abort, 'factura rechazada'); end"),
            QString());
        Tsol_amparo ed;
        ed.show();
        cabeceraValida(ed);
        // One item and one invoice are added so the save writes the header and item first and then
        // fails on the invoice.
        conGuion(
            pasosItem({"1001", "2024", "1", "5", "10", {"Cajas"}, "", "", "UNIDAD", "CAJ", {}}),
            [&] { accion(ed, "Agregar3"); });
        conGuion({pasoFactura({"F-1", "01/01/2024", "77"})}, [&] { accion(ed, "Agregar1"); });
        pulso(&ed, "aceptar");
        QCOMPARE(dialogs.errors.size(), 1);
        // The database's refusal text is shown in the one message.
        QVERIFY2(dialogs.errors[0].contains("factura rechazada"), qPrintable(dialogs.errors[0]));
        QVERIFY(ed.isVisible());
        // The window stays open and not accepted, and the typed name is still there.
        QCOMPARE(ed.result(), int(QDialog::Rejected));
        QCOMPARE(texto(&ed, "nombre"), QString("Solicitud de prueba"));
        // codigo stays 0 and every table is empty, so the header and item written before the
        // failure were not kept. The movement is not linked either.
        QCOMPARE(env.amparo->codigo, 0);
        for (const char* t : {"AMP00001", "AMP00002", "AMP00003"})
            QCOMPARE(env.valor(QString("select count(*) from %1").arg(t)), QString("0"));
        QCOMPARE(env.valor("select amparo from CARGA001 where movimiento=1001"), QString("0"));

        // Once the trigger is dropped, the same window saves. The message count stays 1, so the
        // second try adds no message.
        QCOMPARE(env.fixture.exec("AMPARO", "drop trigger rechazo"), QString());
        pulso(&ed, "aceptar");
        QCOMPARE(dialogs.errors.size(), 1);
        QCOMPARE(ed.result(), int(QDialog::Accepted));
        QCOMPARE(env.valor("select count(*) from AMP00001"), QString("1"));
        QCOMPARE(env.valor("select count(*) from AMP00003"), QString("1"));
    }

    void eliminadaDesdeOtraEstacion_data() { testenv::addEngineColumn(); }
    // Another station deletes the request while this one edits it: "Aceptar" says so, stores
    // nothing, and the window stays open with what was typed.
    void eliminadaDesdeOtraEstacion() {
        QFETCH(QString, engine);
        Entorno env(engine);
        Compartidos c(env);
        QVERIFY(env.ok());
        QVERIFY2(c.ok(), qPrintable(c.error));
        RecordingDialogs dialogs;
        // A stored request in state 0 with no number is opened and edited.
        const int code = env.solicitud("abierta", 0, 0);
        QVERIFY(env.amparo->Cargo(code));
        Tsol_amparo ed;
        ed.cargo_form();
        ed.show();
        cabeceraValida(ed);
        escribo(&ed, "nombre", "Cambiada en esta estación");

        // A second connection plays the other station and deletes the request through its own
        // TSolAmparo.
        auto estacion = testenv::openConnection(QStringLiteral("AMPARO"));
        QVERIFY(estacion);
        TSolAmparo(estacion.get(), estacion.get()).borro(code);
        pulso(&ed, "aceptar");
        // The message names the deleted request's code.
        QCOMPARE(dialogs.errors,
                 QStringList{QString("La solicitud %1 fue eliminada desde otra estación: no se "
                                     "guardó nada.")
                                 .arg(code)});
        QVERIFY(ed.isVisible());
        QCOMPARE(ed.result(), int(QDialog::Rejected));
        QCOMPARE(texto(&ed, "nombre"), QString("Cambiada en esta estación"));
        QCOMPARE(texto(&ed, "origen"), QString("CO-2024-77"));
        // The save made no new rows in any of the four tables.
        for (const char* t : {"AMP00001", "AMP00002", "AMP00003", "AMP00004"})
            QCOMPARE(env.valor(QString("select count(*) from %1").arg(t)), QString("0"));
    }

    // Each row gives the customs number before the other station's send, the answer body, and the
    // stored "state/number" that the send must leave.
    void enviadaDesdeOtraEstacion_data() {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<int>("nroAntes");
        QTest::addColumn<QByteArray>("respuestaDna");
        QTest::addColumn<QString>("guardada"); // state/customs number the authority left
        const QString e = testenv::currentEngine();
        QTest::newRow("numbered meanwhile")
            << e << 0 << respuesta({aceptado({{"NRO_SA", "120"}})}) << "3/120";
        // A numbered request, 5512 in state 3, is marked for cancellation by the other station. An
        // answer without NRO_SA leaves state 0 and number 0.
        QTest::newRow("cancelled meanwhile")
            << e << 5512 << respuesta({aceptado({{"OTRA", "x"}})}) << "0/0";
        // No answer came back (the relay failed after the post): its send still holds it.
        QTest::newRow("held by its send") << e << 0 << QByteArray() << "9/0";
    }
    // Another station sends the request while this one edits it (numbering it, cancelling its
    // number after "Marcar como Baja", or holding it with a post not answered): "Aceptar" is
    // refused, the window stays open with what was typed, and the request keeps what the
    // authority left.
    void enviadaDesdeOtraEstacion() {
        QFETCH(QString, engine);
        QFETCH(int, nroAntes);
        QFETCH(QByteArray, respuestaDna);
        QFETCH(QString, guardada);
        Entorno env(engine);
        Compartidos c(env);
        QVERIFY(env.ok());
        QVERIFY2(c.ok(), qPrintable(c.error));
        RecordingDialogs dialogs;
        // A numbered request starts in state 3, and one without a number starts in state 9.
        const int code = env.solicitud("abierta", nroAntes ? 3 : 9, nroAntes);
        QVERIFY(env.amparo->Cargo(code));
        Tsol_amparo ed;
        ed.cargo_form();
        ed.show();
        cabeceraValida(ed);
        escribo(&ed, "nombre", "Cambiada en esta estación");

        OtraEstacion estacion;
        QVERIFY(estacion.ok());
        // For a numbered request, the other station sets registration type "B" and saves it before
        // sending.
        if (nroAntes) {
            QVERIFY(estacion.amparo->Cargo(code));
            estacion.amparo->YSaTipReg = QStringLiteral("B");
            estacion.amparo->Salvo();
        }
        QVERIFY(preparo_certificado(estacion.objetos()));
        // An empty answer body makes the relay answer HTTP 500, so the other station's post stays
        // unanswered.
        env.relay.answer(respuestaDna.isEmpty() ? 500 : 200, respuestaDna);
        TEnvioWS otra(estacion.objetos());
        otra.comienzo();
        otra.envio(code);
        // Reads the stored state and number as "state/number", for example "3/120".
        const auto guardadaAhora = [&] {
            return env.valor(QString("select estado from AMP00001 where codigo=%1").arg(code)) +
                   "/" +
                   env.valor(QString("select YSaNroId from AMP00001 where codigo=%1").arg(code));
        };
        // The other station's send has already left its mark before this editor saves.
        QCOMPARE(guardadaAhora(), guardada);

        pulso(&ed, "aceptar");
        QCOMPARE(dialogs.errors.size(), 1);
        // A post still held names the sending station in its message. The other cases say the
        // request changed after it was read.
        QVERIFY2(dialogs.errors.first().contains(
                     respuestaDna.isEmpty()
                         ? QString("La solicitud abierta se está enviando a la DNA desde la "
                                   "estación %1 desde el ")
                               .arg(OtraEstacion::kNombre)
                         : QString("cambió en otra estación después de leída: no se hizo ningún "
                                   "cambio. Vuelva a abrirla.")),
                 qPrintable(dialogs.errors.first()));
        QVERIFY(ed.isVisible());
        QCOMPARE(ed.result(), int(QDialog::Rejected));
        QCOMPARE(texto(&ed, "nombre"), QString("Cambiada en esta estación"));
        // The refused save leaves the state, number and stored name as they were.
        QCOMPARE(guardadaAhora(), guardada);
        QCOMPARE(env.valor(QString("select nombre from AMP00001 where codigo=%1").arg(code)),
                 QString("abierta"));
        // Only the other station's one post reached the relay, so this "Aceptar" posted nothing.
        QCOMPARE(env.relay.requests().size(), 1);
    }

    void cancelar_data() { testenv::addEngineColumn(); }
    // "Cancelar" stores nothing of the request; only the package type, which the item dialog
    // writes to the movement at once, stays.
    void cancelar() {
        QFETCH(QString, engine);
        Entorno env(engine);
        Compartidos c(env);
        QVERIFY(env.ok());
        QVERIFY2(c.ok(), qPrintable(c.error));
        RecordingDialogs dialogs;
        env.amparo->Inicializo();
        Tsol_amparo ed;
        ed.show();
        cabeceraValida(ed);
        // The item dialog is played through to its confirmation, which writes the package type to
        // the movement.
        conGuion(
            pasosItem({"1002", "2024", "1", "5", "10", {"Baldosas"}, "", "", "UNIDAD", "BUL", {}}),
            [&] { accion(ed, "Agregar3"); });
        // "Cancelar" ends the editor Rejected without any message.
        pulso(&ed, "cancelar");
        QCOMPARE(ed.result(), int(QDialog::Rejected));
        QCOMPARE(dialogs.errors.join(" / "), QString());
        for (const char* t : {"AMP00001", "AMP00002", "AMP00003", "AMP00004"})
            QCOMPARE(env.valor(QString("select count(*) from %1").arg(t)), QString("0"));
        QCOMPARE(env.valor("select amparo from CARGA001 where movimiento=1002"), QString("0"));
        // The package type was written by the item dialog itself, so it stays after the cancel,
        // while the movement is still not linked to any request.
        QCOMPARE(env.valor("select tipobulto from CARGA001 where movimiento=1002"), QString("BUL"));
    }

    void textosLargos_data() { testenv::addEngineColumn(); }
    // Whatever the window takes fits its column: a 300-character entity name is cut by the
    // window to what the column holds, a 12-character manifest number is stored whole.
    void textosLargos() {
        QFETCH(QString, engine);
        Entorno env(engine);
        Compartidos c(env);
        QVERIFY(env.ok());
        QVERIFY2(c.ok(), qPrintable(c.error));
        RecordingDialogs dialogs;
        env.amparo->Inicializo();
        Tsol_amparo ed;
        ed.show();
        cabeceraValida(ed);
        // The text is 300 characters: 290 copies of one non-ASCII character followed by ten
        // digits.
        const QString largo = QString(290, QChar(0xf1)) + QStringLiteral("0123456789");
        escribo(&ed, "nom_enem", largo);
        escribo(&ed, "dir_enem", largo);
        escribo(&ed, "ciu_enem", largo);
        const QString tomado = texto(&ed, "nom_enem");
        // The field took less than it was given, and what it took is the start of the text, so the
        // cut is at the end.
        QVERIFY(tomado.size() < largo.size());
        QVERIFY(largo.startsWith(tomado));
        // This maritime bill has a 12-character manifest, a 10-character recinto and a
        // 30-character original.
        conGuion({pasoConocimiento({"MARITIMO", "ABCDEFGHIJKL", "", "RECINTO123", "1", "",
                                    QString(30, 'k'), "1", "", "", ""})},
                 [&] { accion(ed, "Agregar2"); });
        conGuion(
            {pasoConocimiento({"CARRETERO", "", "", "", "", "MIC-0123456789", "", "", "", "", ""})},
            [&] { accion(ed, "Agregar2"); });
        pulso(&ed, "aceptar");
        QCOMPARE(dialogs.errors.join(" / "), QString());
        QCOMPARE(ed.result(), int(QDialog::Accepted));
        TSolAmparo b(env.db.get(), env.db.get());
        QVERIFY(b.Cargo(env.amparo->codigo));
        // The stored names equal what each field took, so nothing more is cut when the save writes
        // them.
        QCOMPARE(b.YSaNomEnEm, tomado);
        QCOMPARE(b.YSaDirEnEm, texto(&ed, "dir_enem"));
        QCOMPARE(b.YSaCiuEnEm, texto(&ed, "ciu_enem"));
        QCOMPARE(b.Conocimientos.get_item(0)->YSaCoNroMic, QString("ABCDEFGHIJKL"));
        QCOMPARE(b.Conocimientos.get_item(0)->YSaCoDep, QString("RECINTO123"));
        // The 30-character original comes back as its first 25 characters.
        QCOMPARE(b.Conocimientos.get_item(0)->YSaCoOri, QString(25, 'k'));
        QCOMPARE(b.Conocimientos.get_item(1)->YSACoMicTer, QString("MIC-0123456789"));
    }

    // A request another system wrote by SQL, opened in the editor, its item, invoice and bill
    // dialogs confirmed untouched and "Aceptar" pressed: each value is written back as stored,
    // or the save is refused with a message naming the field and nothing is written.
    void valorAjenoIntacto_data() {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QStringList>("guardado"); // %1: the request's code
        QTest::addColumn<QString>("valor");        // a query of the value, as the engine shows it
        QTest::addColumn<QStringList>("rechazo");  // the messages, none when kept
        const QString e = testenv::currentEngine();
        const bool mariadb = e == QLatin1String("mariadb");
        // The text with a NUL between two pieces is built with each engine's own SQL.
        const QString conNulo = mariadb ? QStringLiteral("concat('%1', char(0), '%2')")
                                        : QStringLiteral("'%1'||char(0)||'%2'");
        // Adds a row with one SQL statement. An empty refusal list means the untouched save must
        // write every value back as it was.
        const auto caso = [&e](const char* nombre, const QString& guardado, const char* valor,
                               const QStringList& rechazo = {}) {
            QTest::newRow(qPrintable(e + ": " + nombre))
                << e << QStringList{guardado} << QString(valor) << rechazo;
        };
        const char* cantidad = "select cantidad from AMP00002 where codigo=%1";
        const char* imagen = "select YSaNroIma from AMP00001 where codigo=%1";
        const char* nroId = "select YSaNroId from AMP00001 where codigo=%1";
        const char* imagenFactura = "select imagen from AMP00003 where codigo=%1";
        const char* imagenConocimiento = "select imagen from AMP00004 where codigo=%1";
        const QString guardar = QStringLiteral("No se puede guardar la solicitud: ");
        // A quantity above 1e65 must be kept as stored.
        caso("quantity above 1e65", "update AMP00002 set cantidad=1e66 where codigo=%1", cantidad);
        caso("FOB below -1e65", "update AMP00002 set fob=-2.5e70 where codigo=%1",
             "select fob from AMP00002 where codigo=%1");
        // A quantity as small as 1e-320 must also be kept, like nine decimals.
        caso("quantity of 1e-320", "update AMP00002 set cantidad=1e-320 where codigo=%1", cantidad);
        caso("quantity with nine decimals",
             "update AMP00002 set cantidad=0.123456789 where codigo=%1", cantidad);
        // A negative customs number is refused by the save, which quotes it as -5.
        caso("negative customs number", "update AMP00001 set YSaNroId=-5 where codigo=%1", nroId,
             {guardar + "el número de amparo (-5) es negativo"});
        // A NUL inside the name is refused, because the name would not be stored whole.
        caso("NUL inside the name",
             "update AMP00001 set nombre=" + conNulo.arg("Sol", "icitud") + " where codigo=%1",
             "select hex(nombre) from AMP00001 where codigo=%1",
             {guardar + "el nombre de la solicitud contiene un carácter nulo, que no se guarda "
                        "entero; corríjalo donde se escribió"});
        caso("NUL inside an item description",
             "update AMP00002 set den_comercial_2=" + conNulo.arg("pie", "za") + " where codigo=%1",
             "select hex(den_comercial_2) from AMP00002 where codigo=%1",
             {guardar + "la descripción del ítem 1 contiene un carácter nulo, que no se guarda "
                        "entero; corríjalo donde se escribió"});
        caso("NUL inside an invoice number",
             "update AMP00003 set factura=" + conNulo.arg("F", "-1") + " where codigo=%1",
             "select hex(factura) from AMP00003 where codigo=%1",
             {guardar + "el número de la factura 1 contiene un carácter nulo, que no se guarda "
                        "entero; corríjalo donde se escribió"});
        // Whole numbers stored as what the column's type reads as another number; the server's
        // typed columns hold them once another system made them text.
        const auto enTexto = [&e, mariadb](const char* nombre, const char* tabla,
                                           const char* columna, const QString& guardado,
                                           const QStringList& rechazo) {
            // On MariaDB the column is first widened to text so the value can be stored. On the
            // other engine the first statement is a select that changes nothing, so every row has
            // two statements.
            const QString ancha =
                mariadb ? QString("alter table %1 modify %2 varchar(20)").arg(tabla, columna)
                        : QStringLiteral("select 1");
            QTest::newRow(qPrintable(e + ": " + nombre))
                << e << QStringList{ancha, guardado}
                << QString("select %1 from %2 where codigo=%3").arg(columna, tabla, "%1")
                << rechazo;
        };
        const QString noEntero = guardar + "%1 (%2) no es un número entero";
        // For the year 12.5, the item dialog refuses first and the save refuses after it, so both
        // messages are expected in that order.
        enTexto("item year 12.5", "AMP00002", "ano",
                "update AMP00002 set ano='12.5' where codigo=%1",
                {"El Año del Movimiento 12.5 no es un número entero",
                 noEntero.arg("el año del movimiento del ítem 1", "12.5")});
        enTexto("item year past an integer", "AMP00002", "ano",
                "update AMP00002 set ano='4294969320' where codigo=%1",
                {"El Año del Movimiento 4294969320 no cabe en un número entero",
                 guardar + "el año del movimiento del ítem 1 (4294969320) no cabe en un número "
                           "entero"});
        // Values read as words are quoted in the messages, as with "uno", while numbers are not.
        enTexto("unit 12.5", "AMP00002", "uc", "update AMP00002 set uc='12.5' where codigo=%1",
                {noEntero.arg("la unidad comercial del ítem 1", "12.5")});
        enTexto("item number as a word", "AMP00002", "item",
                "update AMP00002 set item='uno' where codigo=%1",
                {noEntero.arg("el número de ítem del ítem 1", "\"uno\"")});
        enTexto("country 12.5", "AMP00001", "YSaPaiEnEm",
                "update AMP00001 set YSaPaiEnEm='12.5' where codigo=%1",
                {noEntero.arg("el país de la entidad emisora", "12.5")});
        enTexto("transport type 12.5", "AMP00004", "tipo_transp",
                "update AMP00004 set tipo_transp='12.5' where codigo=%1",
                {noEntero.arg("el tipo de transporte del conocimiento 1", "12.5")});
        enTexto("DUA number of a bill 12.5", "AMP00004", "numerodua",
                "update AMP00004 set numerodua='12.5', anodua=2023, aduanadua=1 where codigo=%1",
                {noEntero.arg("el número del DUA del conocimiento 1", "12.5")});
        // A DUA of an item lives in AMP00007, so the row is inserted with the word in its number
        // column.
        enTexto("DUA number of an item as a word", "AMP00007", "numero",
                "insert into AMP00007 (codigo, orden, ordinal, aduana, ano, numero, item) values "
                "(%1, 0, 0, 1, 2023, 'doce', 1)",
                {noEntero.arg("el número del DUA 1 del ítem 1", "\"doce\"")});
        // A number too large for its field, quoted in its shortest exact form; a text column
        // keeps the text, which is no whole number's digits.
        if (mariadb)
            enTexto("item year 1e300", "AMP00002", "ano",
                    "update AMP00002 set ano='1e300' where codigo=%1",
                    {"El Año del Movimiento \"1e300\" no es un número entero",
                     noEntero.arg("el año del movimiento del ítem 1", "\"1e300\"")});
        else
            enTexto("item year 1e300", "AMP00002", "ano",
                    "update AMP00002 set ano='1e300' where codigo=%1",
                    {"El Año del Movimiento 1e+300 no cabe en un número entero",
                     guardar + "el año del movimiento del ítem 1 (1e+300) no cabe en un número "
                               "entero"});
        // The rows below are only for the embedded engine.
        if (mariadb)
            return;
        // A request waiting to be sent whose customs number holds a NUL, which the engine's
        // driver reads as the number before it: never numbered by an untouched "Aceptar".
        caso(
            "customs number with a NUL, waiting to be sent",
            "update AMP00001 set estado=9, YSaNroId='1'||char(0)||'2' where codigo=%1",
            "select hex(YSaNroId) from AMP00001 where codigo=%1",
            {guardar + "el número de amparo (\"1" + QChar(0x2400) + "2\") no es un número entero"});
        // The customs number 1e300 has more than 15 digits and is quoted as 1e+300.
        caso("customs number 1e300", "update AMP00001 set YSaNroId=1e300 where codigo=%1", nroId,
             {guardar + "el número de amparo (1e+300) tiene más de 15 cifras"});
        caso("customs number 1e-320", "update AMP00001 set YSaNroId=1e-320 where codigo=%1", nroId,
             {guardar + "el número de amparo (1e-320) no es un número entero"});
        // Numbers too large or too small for their field, which the server's columns do not
        // hold, quoted in their shortest exact form.
        const QString movimientoMal =
            QStringLiteral("El Numero de Movimiento %1 no es un número entero de hasta 15 cifras");
        const QString movimiento = "select movimiento from AMP00002 where codigo=%1";
        for (const char* v : {"1e300", "1e-320"}) {
            // 1e300 is quoted as 1e+300, and 1e-320 is quoted as written.
            const QString citado = v == QByteArray("1e300") ? "1e+300" : v;
            caso(qPrintable(QString("movement ") + v),
                 QString("update AMP00002 set movimiento=%1 where codigo=").arg(v) + "%1",
                 qPrintable(movimiento),
                 {movimientoMal.arg(citado), guardar + "el número de movimiento del ítem 1 (" +
                                                 citado +
                                                 ") no es un número entero de hasta 15 cifras"});
        }
        // The embedded engine keeps any value in any column.
        caso("image 1e-320", "update AMP00001 set YSaNroIma=1e-320 where codigo=%1", imagen,
             {guardar + "el número de imagen del certificado de origen (1e-320) no es un número "
                        "entero de hasta 15 cifras"});
        caso("image 12.5", "update AMP00001 set YSaNroIma=12.5 where codigo=%1", imagen,
             {guardar + "el número de imagen del certificado de origen (12.5) no es un número "
                        "entero de hasta 15 cifras"});
        // An image read as text, with no certificate code, fails the header check in "Aceptar".
        caso("image as text", "update AMP00001 set YSaNroIma='doce' where codigo=%1", imagen,
             {"Nro de Aduana de Imagen del Certificado de Origen Invalida"});
        // The same image beside a certificate code gets past that check and is refused by the save
        // instead, which quotes it as a word.
        caso("image as text beside a certificate code",
             "update AMP00001 set YSaNroIma='doce', certificadocodigodocumento='VU' where "
             "codigo=%1",
             imagen,
             {guardar + "el número de imagen del certificado de origen (\"doce\") no es un número "
                        "entero de hasta 15 cifras"});
        const QString facturaMal = QStringLiteral("Nro DNA de Imagen de la Factura Incorrecto");
        // An invoice image of 12.5 is refused first by the invoice dialog and then by the save.
        caso("invoice image 12.5", "update AMP00003 set imagen=12.5 where codigo=%1", imagenFactura,
             {facturaMal, guardar + "el número de imagen de la factura 1 (12.5) no es un número "
                                    "entero de hasta 15 cifras"});
        caso("invoice image as text", "update AMP00003 set imagen='x5' where codigo=%1",
             imagenFactura,
             {facturaMal, guardar + "el número de imagen de la factura 1 (\"x5\") no es un "
                                    "número entero de hasta 15 cifras"});
        caso("bill image 12.5", "update AMP00004 set imagen=12.5 where codigo=%1",
             imagenConocimiento,
             {guardar + "el número de imagen del conocimiento 1 (12.5) no es un número entero de "
                        "hasta 15 cifras"});
        caso("bill image as text", "update AMP00004 set imagen='seis' where codigo=%1",
             imagenConocimiento,
             {guardar + "el número de imagen del conocimiento 1 (\"seis\") no es un número "
                        "entero de hasta 15 cifras"});
        caso("movement 1001.5", "update AMP00002 set movimiento=1001.5 where codigo=%1",
             "select movimiento from AMP00002 where codigo=%1",
             {movimientoMal.arg("1001.5"), guardar + "el número de movimiento del ítem 1 "
                                                     "(1001.5) no es un número entero de hasta 15 "
                                                     "cifras"});
        caso("movement as text", "update AMP00002 set movimiento='mil' where codigo=%1",
             "select movimiento from AMP00002 where codigo=%1",
             {movimientoMal.arg("\"mil\""), guardar +
                                                "el número de movimiento del ítem 1 (\"mil\") "
                                                "no es un número entero de hasta 15 cifras"});
        caso("customs number 12.5", "update AMP00001 set YSaNroId=12.5 where codigo=%1", nroId,
             {guardar + "el número de amparo (12.5) no es un número entero"});
        caso("customs number as text", "update AMP00001 set YSaNroId='doce' where codigo=%1", nroId,
             {guardar + "el número de amparo (\"doce\") no es un número entero"});
        // Every number column holding a NUL inside its digits, which the engine's driver would
        // read as the digits before it; a quantity and an amount as a word or an empty text.
        struct Campo {
            const char* tabla;
            const char* columna;
            const char* nombre;  // as the save's refusal names it
            const char* porque;  // why it refuses it
            const char* dialogo; // a dialog's refusal first, %1 the value quoted, or none
        };
        const char* entero = "no es un número entero";
        const char* imagen15 = "no es un número entero de hasta 15 cifras";
        const char* numero = "no es un número";
        // Every number column of the header, items, item DUAs, invoices and bills.
        const QList<Campo> campos{
            {"AMP00001", "YSaNroIma", "el número de imagen del certificado de origen", imagen15,
             nullptr},
            {"AMP00001", "YSaNroId", "el número de amparo", entero, nullptr},
            {"AMP00001", "YSaPaiEnEm", "el país de la entidad emisora", entero, nullptr},
            {"AMP00002", "movimiento", "el número de movimiento del ítem 1", imagen15,
             "El Numero de Movimiento %1 no es un número entero de hasta 15 cifras"},
            {"AMP00002", "ano", "el año del movimiento del ítem 1", entero,
             "El Año del Movimiento %1 no es un número entero"},
            {"AMP00002", "cantidad", "la cantidad del ítem 1", numero, nullptr},
            {"AMP00002", "fob", "el valor FOB del ítem 1", numero, nullptr},
            {"AMP00002", "uc", "la unidad comercial del ítem 1", entero, nullptr},
            {"AMP00002", "item", "el número de ítem del ítem 1", entero, nullptr},
            {"AMP00007", "aduana", "la aduana del DUA 1 del ítem 1", entero, nullptr},
            {"AMP00007", "ano", "el año del DUA 1 del ítem 1", entero, nullptr},
            {"AMP00007", "numero", "el número del DUA 1 del ítem 1", entero, nullptr},
            {"AMP00007", "item", "el ítem del DUA 1 del ítem 1", entero, nullptr},
            {"AMP00003", "imagen", "el número de imagen de la factura 1", imagen15,
             "Nro DNA de Imagen de la Factura Incorrecto"},
            {"AMP00004", "tipo_transp", "el tipo de transporte del conocimiento 1", entero,
             nullptr},
            {"AMP00004", "tipo_manif", "el tipo de manifiesto del conocimiento 1", entero, nullptr},
            {"AMP00004", "conoc_dna", "el número de conocimiento de la DNA del conocimiento 1",
             entero, nullptr},
            {"AMP00004", "aduanadua", "la aduana del DUA del conocimiento 1", entero, nullptr},
            {"AMP00004", "anodua", "el año del DUA del conocimiento 1", entero, nullptr},
            {"AMP00004", "numerodua", "el número del DUA del conocimiento 1", entero, nullptr},
            {"AMP00004", "imagen", "el número de imagen del conocimiento 1", imagen15, nullptr}};
        const QString dua = "insert into AMP00007 (codigo, orden, ordinal, aduana, ano, numero, "
                            "item) values (%1, 0, 0, 1, 2023, 12, 1)";
        for (const Campo& c : campos) {
            // Every column gets the digits with a NUL between them. Quantity and FOB also get a
            // word and an empty text.
            QList<QPair<QString, QString>> valores{{"NUL", "'1'||char(0)||'2'"}};
            if (QByteArray(c.columna) == "cantidad" || QByteArray(c.columna) == "fob")
                valores << qMakePair(QString("word"), QString("'abc'"))
                        << qMakePair(QString("empty text"), QString("''"));
            for (const auto& [que, literal] : valores) {
                // The message quotes an empty text as "", a word in quotes, and the NUL version as
                // 1, QChar(0x2400), 2 in quotes.
                const QString citado = literal == "''" ? QStringLiteral("\"\"")
                                       : literal == "'abc'"
                                           ? QStringLiteral("\"abc\"")
                                           : QStringLiteral("\"1") + QChar(0x2400) + "2\"";
                QStringList rechazo;
                // When the field's dialog refuses first, its message comes before the save's.
                if (c.dialogo)
                    rechazo << QString::fromUtf8(c.dialogo).replace("%1", citado);
                rechazo << guardar + QStringLiteral("%1 (%2) %3")
                                         .arg(QString::fromUtf8(c.nombre), citado,
                                              QString::fromUtf8(c.porque));
                // A bill names a DUA only with its number.
                QStringList asigno{QString(c.columna) + "=" + literal};
                // A column ending in "dua" also gets the other two DUA columns, except the one
                // under test. For anodua, the assignments are anodua with the NUL, numerodua=12
                // and aduanadua=1.
                if (QByteArray(c.columna).endsWith("dua"))
                    for (const char* otra : {"numerodua=12", "anodua=2023", "aduanadua=1"})
                        if (!QByteArray(otra).startsWith(c.columna))
                            asigno << otra;
                QStringList guardado;
                // AMP00007 starts empty, so a DUA row is inserted before the update has a row to
                // change.
                if (QByteArray(c.tabla) == "AMP00007")
                    guardado << dua;
                guardado
                    << QString("update %1 set %2 where codigo=").arg(c.tabla, asigno.join(", ")) +
                           "%1";
                // Rows are named engine, kind, then table.column, for example "NUL
                // AMP00002.cantidad" after the engine.
                QTest::newRow(qPrintable(QString("%1: %2 %3.%4").arg(e, que, c.tabla, c.columna)))
                    << e << guardado
                    << QString("select hex(%1) from %2 where codigo=%3")
                           .arg(c.columna, c.tabla, "%1")
                    << rechazo;
            }
        }
    }
    void valorAjenoIntacto() {
        QFETCH(QString, engine);
        QFETCH(QStringList, guardado);
        QFETCH(QString, valor);
        QFETCH(QStringList, rechazo);
        Entorno env(engine);
        Compartidos c(env);
        QVERIFY(env.ok());
        QVERIFY2(c.ok(), qPrintable(c.error));
        RecordingDialogs dialogs;
        const int code = env.solicitud("ajena", 0, 0);
        // The header, the item's unit, one invoice and one bill are filled so every dialog has a
        // row and the header passes its checks.
        const QStringList completa{
            QString("update AMP00001 set YSaNumCons='%1', YSaDirEnEm='Av. Paulista 1313', "
                    "YSaCiuEnEm1='Sao Paulo' where codigo=%2")
                .arg(kRutConsignatario)
                .arg(code),
            QString("update AMP00002 set uc=2 where codigo=%1").arg(code),
            QString("insert into AMP00003 (codigo, orden, factura, fecha, imagen) values (%1, 0, "
                    "'F-1', '20240301', 5)")
                .arg(code),
            QString("insert into AMP00004 (codigo, orden, tipo_transp, tipo_manif, nro_manif, "
                    "depo_manif, fecha_manif, conoc_dna, conocimiento, imagen) values (%1, 0, 1, "
                    "0, 'MAN1', '1650', '20240101', 0, 'BL-1', 6)")
                .arg(code)};
        QCOMPARE(env.fixture.exec("AMPARO", completa), QString());
        // The row's own statements run after the full request, so they override what it set. %1
        // becomes this request's code.
        for (const QString& sql : std::as_const(guardado))
            QCOMPARE(env.fixture.exec("AMPARO", sql.arg(code)), QString());
        // Captures the value under test, the row count of each of the four tables, and the
        // request's state.
        const auto estado = [&] {
            QStringList out{env.valor(valor.arg(code))};
            for (const char* t : {"AMP00001", "AMP00002", "AMP00003", "AMP00004"})
                out << env.valor(QString("select count(*) from %1").arg(t));
            out << env.valor(QString("select estado from AMP00001 where codigo=%1").arg(code));
            return out;
        };
        // The snapshot is taken before the editor opens, to compare with afterwards.
        const QStringList antes = estado();

        QVERIFY(env.amparo->Cargo(code));
        Tsol_amparo ed;
        ed.cargo_form();
        ed.show();
        // Each dialog is confirmed untouched, so whatever is saved comes from the value as it was
        // loaded.
        const GuionModal::Paso confirmo = [](QDialog* d) { pulso(d, "BitBtn1"); };
        eligoFila(ed.movimientos(), 0);
        conGuion({confirmo}, [&] { accion(ed, "Modificar1"); });
        eligoFila(ed.facturas(), 0);
        conGuion({confirmo}, [&] { accion(ed, "Modificar2"); });
        eligoFila(ed.conocimientos(), 0);
        conGuion({confirmo}, [&] { accion(ed, "Modificar3"); });
        pulso(&ed, "aceptar");
        // The messages must match exactly and in order, or be empty when the value is kept.
        QCOMPARE(dialogs.errors, rechazo);
        QStringList despues = antes;
        if (rechazo.isEmpty()) {
            QCOMPARE(ed.result(), int(QDialog::Accepted));
            // A kept value saves, and the only change is the state, which becomes 9.
            despues.last() = "9"; // saved: a new request waits to be sent
        } else {
            // A refusal leaves the window open, and the snapshot must show nothing changed.
            QVERIFY(ed.isVisible());
        }
        QCOMPARE(estado(), despues);
        TSolAmparo b(env.db.get(), env.db.get());
        QVERIFY(b.Cargo(code));
        // For quantity rows, the stored quantity must read back as the same number the editor
        // held.
        if (valor.contains("cantidad"))
            QCOMPARE(b.AmparoItems.Get_Item(0)->YSaCntUni,
                     env.amparo->AmparoItems.Get_Item(0)->YSaCntUni);
    }

    // With AMPARO_CAPTURAS naming a folder, a filled editor is drawn into it as
    // editor-solicitud.png (scripts/screenshots runs this under a virtual X server).
    void captura() {
        const QString carpeta = qEnvironmentVariable("AMPARO_CAPTURAS");
        // Without the variable the test is skipped, so normal runs draw nothing.
        if (carpeta.isEmpty())
            QSKIP("AMPARO_CAPTURAS not set");
        Entorno env(testenv::currentEngine());
        Compartidos c(env);
        QVERIFY(env.ok());
        QVERIFY2(c.ok(), qPrintable(c.error));
        RecordingDialogs dialogs;
        // The request has three items: one numbered with no operation, one added with "S", and one
        // numbered with "D". This gives three different row pictures.
        const int code = env.solicitud("Importacion Sur marzo", 3, 4711,
                                       {{"", true}, {"S", false}, {"D", true}});
        QCOMPARE(env.fixture.exec("AMPARO", QString("update AMP00001 set YSaNumCons='%1', "
                                                    "YSaDirEnEm='Av. Paulista 1313', "
                                                    "YSaCiuEnEm1='Sao Paulo' where codigo=%2")
                                                .arg(kRutConsignatario)
                                                .arg(code)),
                 QString());
        QVERIFY(env.amparo->Cargo(code));
        // Each item gets unit 2 so the unit column shows a name.
        for (int i = 0; i < env.amparo->AmparoItems.Count(); ++i)
            env.amparo->AmparoItems.Get_Item(i)->YSAUNICOMER = 2;
        // The invoice and bill are added only in memory, before cargo_form shows them.
        TAmparoFactura* f = env.amparo->Facturas.Add();
        f->YSaFacNro = "A-0001";
        f->YSaFacFec = QDate(2024, 2, 1);
        f->YSaFacIma = 556677;
        TAmparoConocimiento* k = env.amparo->Conocimientos.Add();
        k->YSaCoTpoTra = 1;
        k->YSaCoNroMic = "MAN1234";
        k->YSACoFechArr = QDate(2024, 1, 1);
        k->YSaCoOri = "BL-1";
        Tsol_amparo ed;
        ed.cargo_form();
        ed.show();
        eligoFila(ed.movimientos(), 1);
        // The 200 ms wait lets the shown window lay out and paint before grab draws it.
        QTest::qWait(200);
        QVERIFY(ed.grab().save(carpeta + "/editor-solicitud.png"));
    }
};

// QTEST_MAIN creates the application and runs every slot. The moc include is needed because the
// Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(TestEditorSolicitud)
#include "tst_EditorSolicitud.moc"
