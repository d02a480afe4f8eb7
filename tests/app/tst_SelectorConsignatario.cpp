// The consignee chooser on both engines: the sorted list it opens with, choosing by name
// (which loads the register), finding by document number, and its one check.
#include "ConsignatariosFixture.h"
#include "RecordingDialogs.h"
#include "SelectorConsignatario.h"
#include "WidgetText.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

using consignatarios::elijo;
using consignatarios::Entorno;
using consignatarios::tecleo;

namespace {

using testenv::hijo;

struct Ventana {
    Ventana() {
        w.show();
        QApplication::setActiveWindow(&w);
    }
    QPushButton* aceptar() const { return hijo<QPushButton>(w, "btnAceptar"); }
    QLineEdit* rut() const { return hijo<QLineEdit>(w, "txtRut"); }
    // Types a number and moves on, as the user leaves the field.
    void busco(const QString& numero) {
        tecleo(rut(), numero);
        QTest::keyClick(rut(), Qt::Key_Tab);
    }
    TfrmElegirConsign w;
};

const QStringList kNombres{"AGROINSUMOS DEL LITORAL SA", "IMPORTADORA DEL SUR SA", "JUAN RODRIGUEZ",
                           "LOGISTICA ATLANTICA SRL", "TRADING RIO DE LA PLATA"};

} // namespace

class TestSelectorConsignatario : public QObject {
    Q_OBJECT

private slots:
    void alAbrir_data() { testenv::addEngineColumn(); }
    void alAbrir() {
        QFETCH(QString, engine);
        Entorno env(engine);
        REQUIRE_READY(env);
        QCOMPARE(env.exec("insert into DUA00004 (cod, tipo, codigo, nombre) values "
                          "(9, 2, '99', 'acme uruguay')"),
                 QString());
        Ventana v;
        QCOMPARE(v.w.objectName(), QString("frmElegirConsign"));
        QStringList etiquetas;
        for (const char* n : {"Label1", "Label2"})
            etiquetas << hijo<QLabel>(v.w, n)->text() + "=" +
                             hijo<QLabel>(v.w, n)->buddy()->objectName();
        QCOMPARE(etiquetas, (QStringList{"Nombre:=cmbConsignatarios", "RUT:=txtRut"}));
        QCOMPARE(v.aceptar()->text(), QString("&Aceptar"));
        QCOMPARE(hijo<QPushButton>(v.w, "btnCancelar")->text(), QString("Cancelar"));
        QVERIFY(!v.aceptar()->isEnabled());
        QVERIFY(!v.w.cmbConsignatarios()->isEditable());
        QCOMPARE(v.w.cmbConsignatarios()->currentIndex(), -1);
        // Sorted as the user reads them, letter case aside, whatever the engine's order: a name
        // that another program stored in small letters comes first, not after "Z".
        QStringList esperados = kNombres;
        esperados.prepend("acme uruguay");
        QCOMPARE(testenv::comboTexts(*v.w.cmbConsignatarios()), esperados);
    }

    // Choosing a name loads that consignee and shows its number; confirming closes.
    void porNombre_data() { testenv::addEngineColumn(); }
    void porNombre() {
        QFETCH(QString, engine);
        Entorno env(engine);
        REQUIRE_READY(env);
        RecordingDialogs dialogs;
        Ventana v;
        QVERIFY(elijo(v.w.cmbConsignatarios(), "JUAN RODRIGUEZ"));
        QVERIFY(v.aceptar()->isEnabled());
        QCOMPARE(v.rut()->text(), QString("12345672"));
        QCOMPARE(_consignatario->codigo, 4);
        v.aceptar()->click();
        QCOMPARE(v.w.result(), int(QDialog::Accepted));
        QCOMPARE(v.w.cmbConsignatarios()->currentText(), QString("JUAN RODRIGUEZ"));
        QCOMPARE(dialogs.errors, QStringList());
    }

    // A number finds its consignee's name without loading it; an unknown number clears the
    // choice, and "Aceptar", still enabled, then asks for one.
    void porNumero_data() { testenv::addEngineColumn(); }
    void porNumero() {
        QFETCH(QString, engine);
        Entorno env(engine);
        REQUIRE_READY(env);
        RecordingDialogs dialogs;
        Ventana v;
        v.busco("211002000014");
        QCOMPARE(v.w.cmbConsignatarios()->currentText(), QString("LOGISTICA ATLANTICA SRL"));
        QVERIFY(v.aceptar()->isEnabled());
        QCOMPARE(_consignatario->codigo, 0);

        v.busco("000");
        QCOMPARE(v.w.cmbConsignatarios()->currentIndex(), -1);
        v.aceptar()->click();
        QCOMPARE(dialogs.errors, QStringList{"Debe seleccionar Cliente/Consignatario"});
        QCOMPARE(QApplication::focusWidget(), v.w.cmbConsignatarios());
        QVERIFY(v.w.isVisible());

        // An empty number changes nothing.
        QVERIFY(elijo(v.w.cmbConsignatarios(), "JUAN RODRIGUEZ"));
        v.busco("");
        QCOMPARE(v.w.cmbConsignatarios()->currentText(), QString("JUAN RODRIGUEZ"));
        v.aceptar()->click();
        QCOMPARE(v.w.result(), int(QDialog::Accepted));
    }
};

QTEST_MAIN(TestSelectorConsignatario)
#include "tst_SelectorConsignatario.moc"
