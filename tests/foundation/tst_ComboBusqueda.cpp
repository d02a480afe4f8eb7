// The type-ahead combo box: what typing leaves in its items, text and selection.
#include "ComboBusqueda.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

namespace {

QStringList items(const QComboBox& box) {
    QStringList out;
    for (int i = 0; i < box.count(); ++i)
        out << box.itemText(i);
    return out;
}

void fill(TComboBoxQel& box) {
    box.AddStrings({{QStringLiteral("BETA SRL"), 2},
                    {QStringLiteral("ACME SA"), 1},
                    {QStringLiteral("ALFA ACME"), 3},
                    {QString::fromUtf8("PEÑAROL"), 4}});
}

void release(QWidget* w, Qt::Key key) {
    QKeyEvent ev(QEvent::KeyRelease, key, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &ev);
}

// Types the text as the user does, one key at a time (QTest types ASCII only).
void teclear(QLineEdit* edit, const QString& text) {
    for (const QChar c : text) {
        edit->insert(QString(c));
        release(edit, Qt::Key_A);
    }
}

} // namespace

class TestComboBusqueda : public QObject {
    Q_OBJECT
private slots:
    void entradasOrdenadasSinEleccion() {
        TComboBoxQel box;
        fill(box);
        QCOMPARE(items(box),
                 (QStringList{"ACME SA", "ALFA ACME", "BETA SRL", QString::fromUtf8("PEÑAROL")}));
        QCOMPARE(box.Datos.Count(), 4);
        QCOMPARE(box.Datos.get_item(0).nombre, QStringLiteral("BETA SRL"));
        QCOMPARE(box.GetCodigo(), -1);
        QCOMPARE(box.currentText(), QString());
        box.setCurrentIndex(2);
        QCOMPARE(box.GetCodigo(), 2);
    }

    void tecleo_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("remaining");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<int>("code");
        QTest::newRow("dos coinciden") << "ACM" << QStringList{"ACME SA", "ALFA ACME"} << "ACM"
                                       << "" << -1;
        QTest::newRow("una completa") << "BE" << QStringList{"BETA SRL"} << "BETA SRL"
                                      << "TA SRL" << 2;
        QTest::newRow("minusculas") << "be" << QStringList{"BETA SRL"} << "BETA SRL"
                                    << "TA SRL" << 2;
        QTest::newRow("en medio del nombre") << "fa a" << QStringList{"ALFA ACME"} << "ALFA ACME"
                                             << "CME" << 3;
        QTest::newRow("letra acentuada en minuscula")
            << QString::fromUtf8("peñ") << QStringList{QString::fromUtf8("PEÑAROL")}
            << QString::fromUtf8("PEÑAROL") << "AROL" << 4;
        QTest::newRow("ninguna") << "XYZ" << QStringList{} << "XYZ"
                                 << "" << -1;
    }

    void tecleo() {
        QFETCH(QString, typed);
        QFETCH(QStringList, remaining);
        QFETCH(QString, text);
        QFETCH(QString, selected);
        QFETCH(int, code);
        TComboBoxQel box;
        fill(box);
        box.show();
        QSignalSpy change(&box, &TComboBoxQel::Change);
        teclear(box.lineEdit(), typed);
        QCOMPARE(items(box), remaining);
        QCOMPARE(box.currentText(), text);
        QCOMPARE(box.lineEdit()->selectedText(), selected);
        QCOMPARE(box.GetCodigo(), code);
        QCOMPARE(change.isEmpty(), remaining.size() != 1);
        if (remaining.size() != 1)
            QCOMPARE(box.lineEdit()->cursorPosition(), typed.size());
        // Filtering never changes the entries.
        QCOMPARE(box.Datos.Count(), 4);
    }

    void teclasQueNoFiltran_data() {
        QTest::addColumn<int>("key");
        QTest::newRow("inicio") << int(Qt::Key_Home);
        QTest::newRow("mayusculas") << int(Qt::Key_Shift);
        QTest::newRow("flecha abajo") << int(Qt::Key_Down);
    }

    void teclasQueNoFiltran() {
        QFETCH(int, key);
        TComboBoxQel box;
        fill(box);
        box.setEditText("AC");
        release(box.lineEdit(), static_cast<Qt::Key>(key));
        QCOMPARE(items(box).size(), 4);
        QCOMPARE(box.currentText(), QStringLiteral("AC"));
        release(box.lineEdit(), Qt::Key_C);
        QCOMPARE(items(box), (QStringList{"ACME SA", "ALFA ACME"})); // any other key filters
    }

    void borrarTodoMuestraTodo() {
        TComboBoxQel box;
        fill(box);
        QTest::keyClicks(box.lineEdit(), "XY");
        QCOMPARE(box.count(), 0);
        box.lineEdit()->clear();
        release(box.lineEdit(), Qt::Key_Backspace);
        QCOMPARE(box.count(), 4);
        QCOMPARE(box.GetCodigo(), -1);
    }

    void entradaSinCodigo() {
        TComboBoxQel box;
        box.AddItem("SOLO");
        QCOMPARE(box.GetCodigo(), -1);
        box.setCurrentIndex(0);
        QCOMPARE(box.GetCodigo(), 0);
    }

    void copiaYVaciado() {
        TComboBoxQel source;
        fill(source);
        TComboBoxQel box;
        box.AddItem("VIEJO", 9);
        box.setEditText("algo");
        box.AddData(source);
        QCOMPARE(box.Datos.Count(), 4);
        QCOMPARE(items(box), items(source));
        QCOMPARE(box.Datos.get_item(3).codigo, 4);
        box.Clear();
        QCOMPARE(box.Datos.Count(), 0);
        QCOMPARE(box.count(), 0);
        QCOMPARE(box.currentText(), QString());
    }

    void sinBusqueda() {
        NotUseSmartCombo = true;
        TComboBoxQel plain;
        NotUseSmartCombo = false;
        QVERIFY(!plain.isEditable());
        TComboBoxQel box;
        QVERIFY(box.isEditable());
        fill(box);
        box.SetSmart(false);
        QVERIFY(!box.isEditable());
        box.SetSmart(true);
        QTest::keyClicks(box.lineEdit(), "BE");
        QCOMPARE(box.currentText(), QStringLiteral("BETA SRL"));
    }
};

QTEST_MAIN(TestComboBusqueda)
#include "tst_ComboBusqueda.moc"
