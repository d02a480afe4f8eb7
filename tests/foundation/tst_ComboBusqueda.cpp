// The type-ahead combo box: what typing leaves in its items, text and selection.
#include "ComboBusqueda.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

namespace {

// Reads the texts the list shows, top to bottom, so tests compare what the user sees; the entries
// behind them live in Datos, which keeps its own order.
QStringList items(const QComboBox& box) {
    QStringList out;
    for (int i = 0; i < box.count(); ++i)
        out << box.itemText(i);
    return out;
}

// Adds four entries out of name order with codes 2, 1, 3 and 4, so the sorting is visible, and one
// with Ñ so that case-blind matching is checked on a non-ASCII letter.
void fill(TComboBoxQel& box) {
    box.AddStrings({{QStringLiteral("BETA SRL"), 2},
                    {QStringLiteral("ACME SA"), 1},
                    {QStringLiteral("ALFA ACME"), 3},
                    {QString::fromUtf8("PEÑAROL"), 4}});
}

// Only a key release is sent and it inserts no text, so the box filters on whatever the line edit
// already holds; sendEvent delivers it before returning, so the result can be checked at once.
void release(QWidget* w, Qt::Key key) {
    QKeyEvent ev(QEvent::KeyRelease, key, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &ev);
}

// Types the text as the user does, one key at a time (QTest types ASCII only).
void teclear(QLineEdit* edit, const QString& text) {
    // After each character, a release of a key that filters follows (Key_A is not among those
    // teclasQueNoFiltran shows leave the list alone), so the list narrows after every character.
    for (const QChar c : text) {
        edit->insert(QString(c));
        release(edit, Qt::Key_A);
    }
}

} // namespace

class TestComboBusqueda : public QObject {
    Q_OBJECT
private slots:
    // The list is sorted by name while Datos keeps the adding order, so BETA SRL is item 2 in the
    // list yet entry 0 in Datos; with nothing chosen the code is -1 and the text empty.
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

    // Several matches leave the typed text with nothing chosen; a single match fills in the whole
    // name and selects what follows the matched part. For example, "fa a" is found inside ALFA
    // ACME, so the text becomes ALFA ACME, CME is selected and code 3 is chosen.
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
        // peñ matches PEÑ, so the case-blind comparison covers Ñ as well.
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
        // Change fires exactly when typing narrows the list to one entry; otherwise none fires and
        // the cursor stays right after the typed text, so further typing goes on from there.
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
        // setEditText puts AC in the edit without any key, so nothing is filtered yet.
        box.setEditText("AC");
        release(box.lineEdit(), static_cast<Qt::Key>(key));
        QCOMPARE(items(box).size(), 4);
        QCOMPARE(box.currentText(), QStringLiteral("AC"));
        // Key_C adds no letter; its release filters on the AC already there, which ALFA ACME
        // contains in the middle of its name.
        release(box.lineEdit(), Qt::Key_C);
        QCOMPARE(items(box), (QStringList{"ACME SA", "ALFA ACME"})); // any other key filters
    }

    // Letters that match nothing leave no items; emptying the text and releasing Backspace brings
    // back all four with nothing chosen.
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

    // The items keep the box's order (names without their letter case, equal names in the order
    // they were added), whether entries come one at a time, all at once or onto items already
    // there; a filtering that every name passes rebuilds the same items with the same codes.
    void orden_data() {
        QTest::addColumn<QStringList>("unoAUno");
        QTest::addColumn<QStringList>("deUnaVez");
        QTest::addColumn<QStringList>("esperado");
        const QStringList mezcla{"beta", "ALFA", "Gamma", "alfa", QString::fromUtf8("ñandu")};
        const QStringList ordenados{"ALFA", "alfa", "beta", "Gamma", QString::fromUtf8("ñandu")};
        QTest::newRow("uno a uno") << mezcla << QStringList{} << ordenados;
        QTest::newRow("de una vez") << QStringList{} << mezcla << ordenados;
        // The result is case-blind, with equal names in adding order: ALFA (second added), alfa
        // (third), ALFA (seventh); beta (first) before BETA (fifth).
        QTest::newRow("sobre items que ya estan")
            << QStringList{"beta", "ALFA"} << QStringList{"alfa", "Gamma", "BETA", "aaa", "ALFA"}
            << QStringList{"aaa", "ALFA", "alfa", "ALFA", "beta", "BETA", "Gamma"};
    }

    void orden() {
        QFETCH(QStringList, unoAUno);
        QFETCH(QStringList, deUnaVez);
        QFETCH(QStringList, esperado);
        TComboBoxQel box;
        // Codes 1, 2, 3 and so on follow the adding order across both lists, so each name carries
        // its own code and the rebuilt list must repeat name and code at every position.
        int code = 0;
        for (const QString& s : unoAUno)
            box.AddItem(s, ++code);
        QList<QPair<QString, int>> bulk;
        for (const QString& s : deUnaVez)
            bulk.append({s, ++code});
        box.AddStrings(bulk);
        QCOMPARE(items(box), esperado);
        QCOMPARE(box.GetCodigo(), -1);
        QList<int> codes;
        for (int i = 0; i < box.count(); ++i)
            codes << box.itemData(i).toInt();
        box.lineEdit()->clear();
        release(box.lineEdit(), Qt::Key_Backspace);
        QCOMPARE(items(box), esperado);
        for (int i = 0; i < box.count(); ++i)
            QCOMPARE(box.itemData(i).toInt(), codes[i]);
    }

    // Entries added or changed after a key are in their place at the next key.
    void ordenTrasCambios() {
        TComboBoxQel box;
        fill(box);
        // Emptying the text and releasing Backspace makes the box show every entry again, so the
        // returned list is the full ordering.
        const auto todo = [&] {
            box.lineEdit()->clear();
            release(box.lineEdit(), Qt::Key_Backspace);
            return items(box);
        };
        QCOMPARE(todo(),
                 (QStringList{"ACME SA", "ALFA ACME", "BETA SRL", QString::fromUtf8("PEÑAROL")}));
        box.AddItem("acme", 5);
        box.AddStrings({{"ZETA", 6}, {"Beta", 7}});
        QCOMPARE(todo(), (QStringList{"acme", "ACME SA", "ALFA ACME", "Beta", "BETA SRL",
                                      QString::fromUtf8("PEÑAROL"), "ZETA"}));
        // Renaming through Datos shows at the next rebuild: BETA SRL is gone and YACARE sits
        // between PEÑAROL and ZETA.
        box.Datos.get_item(0).nombre = "YACARE"; // was BETA SRL
        QCOMPARE(todo(), (QStringList{"acme", "ACME SA", "ALFA ACME", "Beta",
                                      QString::fromUtf8("PEÑAROL"), "YACARE", "ZETA"}));
        // Added while filtered: beside the items that the filter left.
        teclear(box.lineEdit(), "acm");
        box.AddStrings({{"BACM", 8}, {"AA", 9}});
        // AA does not contain acm yet is shown: entries added while filtered are placed in order
        // among the remaining items without being filtered themselves.
        QCOMPARE(items(box), (QStringList{"AA", "acme", "ACME SA", "ALFA ACME", "BACM"}));
        QCOMPARE(todo().size(), 9);
    }

    // Adding entries keeps the chosen item chosen, or nothing chosen and the typed text.
    void agregarConservaLaEleccion_data() {
        QTest::addColumn<QStringList>("nuevos");
        QTest::newRow("una") << QStringList{"AAA"};
        QTest::newRow("varias") << QStringList{"ZZZ", "AAA", "BB", "BETA SRL"};
    }

    void agregarConservaLaEleccion() {
        QFETCH(QStringList, nuevos);
        // All new entries share code 50, so duplicate codes are accepted; the "varias" row also
        // repeats the name BETA SRL.
        const auto add = [&](TComboBoxQel& box) {
            if (nuevos.size() == 1) {
                box.AddItem(nuevos[0], 50);
                return;
            }
            QList<QPair<QString, int>> bulk;
            for (const QString& s : nuevos)
                bulk.append({s, 50});
            box.AddStrings(bulk);
        };
        TComboBoxQel chosen;
        fill(chosen);
        chosen.setCurrentIndex(2);
        add(chosen);
        QCOMPARE(chosen.currentText(), QStringLiteral("BETA SRL"));
        // The choice stays on the original BETA SRL with code 2, not on the added duplicate with
        // code 50, and the count shows that nothing was merged.
        QCOMPARE(chosen.GetCodigo(), 2);
        QCOMPARE(chosen.count(), 4 + nuevos.size());

        TComboBoxQel typed;
        fill(typed);
        typed.setEditText("algo");
        add(typed);
        QCOMPARE(typed.GetCodigo(), -1);
        QCOMPARE(typed.currentText(), QStringLiteral("algo"));

        TComboBoxQel empty;
        add(empty);
        QCOMPARE(empty.GetCodigo(), -1);
        QCOMPARE(empty.currentText(), QString());
    }

    void entradaSinCodigo() {
        TComboBoxQel box;
        // An entry added without a code gives 0 once chosen, while -1 still means that nothing is
        // chosen.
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
        // AddData replaces what the box had: VIEJO is gone, and Datos takes the source's adding
        // order and codes, with PEÑAROL last and carrying 4.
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
        // The flag counts when a box is built, so it is set around one construction and reset so
        // the next box is editable.
        NotUseSmartCombo = true;
        TComboBoxQel plain;
        NotUseSmartCombo = false;
        QVERIFY(!plain.isEditable());
        TComboBoxQel box;
        QVERIFY(box.isEditable());
        fill(box);
        // SetSmart(false) makes the box non-editable; turning it back on restores type-ahead,
        // driven here by keyClicks' presses and releases.
        box.SetSmart(false);
        QVERIFY(!box.isEditable());
        box.SetSmart(true);
        QTest::keyClicks(box.lineEdit(), "BE");
        QCOMPARE(box.currentText(), QStringLiteral("BETA SRL"));
    }
};

QTEST_MAIN(TestComboBusqueda)
#include "tst_ComboBusqueda.moc"
