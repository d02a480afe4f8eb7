// Header-click sorting by text, number and date, with each row's data staying with its row.
#include "ListViewEx.h"

#include <QApplication>
#include <QHeaderView>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <cmath>
#include <memory>

namespace {

// Rows: caption, "Cert Origen" (number), "Fecha" (date), "Tipo" (text); data = row code.
struct Row {
    QString name, cert, date, tipo;
    // code is the value AddItem stores as the row's data. The tests compare it after sorting to
    // show that the data moved with its row.
    int code;
};

// The list is cleared first, so the same list can be refilled between sorts. Each row passes its
// caption, its three other cells and its code.
void fill(TListViewEx& lv, const QList<Row>& rows) {
    lv.clear();
    for (const Row& r : rows)
        lv.AddItem(r.name, {r.cert, r.date, r.tipo}, r.code);
}

// The list has four columns, sorting on header click switched on through the ColumnSorted
// property, and ColumnDataTypes picking the comparison per column: text, number, date, text.
// Without a parent, the caller owns the list.
TListViewEx* makeList(QWidget* parent = nullptr) {
    auto* lv = new TListViewEx(parent);
    lv->setColumnCount(4);
    lv->setHeaderLabels({"Nombre", "Cert Origen", "Fecha", "Tipo"});
    lv->setProperty("ColumnSorted", true);
    lv->setProperty("ColumnDataTypes", QStringList{"ctString", "ctNumber", "ctDate", "ctString"});
    return lv;
}

// Reads column c from the top row down, through cellText.
QStringList column(const TListViewEx& lv, int c) {
    QStringList out;
    for (int r = 0; r < lv.topLevelItemCount(); ++r)
        out << lv.cellText(r, c);
    return out;
}

// The values are chosen so that each column orders differently. "1,200" counts as 1200, so it
// sorts after 300. The empty date sorts first. Tipo mixes cases, so the uppercase "B" and "Z" come
// before "a" and "b".
const QList<Row> kRows = {
    {"Primero", "1,200", "05/01/2024", "b", 10},
    {"Segundo", "300", "28/09/2023", "Z", 20},
    {"Tercero", "5", "", "a", 30},
    {"Cuarto", "-2", "31/12/2023", "B", 40},
};

} // namespace

class tst_ListViewEx : public QObject {
    Q_OBJECT

private slots:
    void sortsByType_data() {
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("clicks");
        QTest::addColumn<QStringList>("names");
        // By value: -2, 5, 300, 1200. A sort by text would put "1,200" before "300".
        QTest::newRow("number ascending")
            << 1 << 1 << QStringList{"Cuarto", "Tercero", "Segundo", "Primero"};
        QTest::newRow("number descending")
            << 1 << 2 << QStringList{"Primero", "Segundo", "Tercero", "Cuarto"};
        // By date: empty, then 28/09/2023, 31/12/2023, 05/01/2024. A sort by text would put
        // "05/01/2024" first.
        QTest::newRow("date oldest first, empty earliest")
            << 2 << 1 << QStringList{"Tercero", "Segundo", "Cuarto", "Primero"};
        QTest::newRow("date newest first")
            << 2 << 2 << QStringList{"Primero", "Cuarto", "Segundo", "Tercero"};
        // By code unit: "B" < "Z" < "a" < "b", so Cuarto comes first and Primero last.
        QTest::newRow("text is case-sensitive")
            << 3 << 1 << QStringList{"Cuarto", "Segundo", "Tercero", "Primero"};
        // The third click on the same column turns the order back to ascending.
        QTest::newRow("third click ascending again")
            << 3 << 3 << QStringList{"Cuarto", "Segundo", "Tercero", "Primero"};
        QTest::newRow("caption") << 0 << 1
                                 << QStringList{"Cuarto", "Primero", "Segundo", "Tercero"};
    }
    void sortsByType() {
        QFETCH(int, column);
        QFETCH(int, clicks);
        QFETCH(QStringList, names);
        std::unique_ptr<TListViewEx> lv(makeList());
        // Checkboxes and four state images are enabled so that setChecked and setStateIndex have
        // something to set. The check goes on Segundo (20), state 3 on Tercero (30), and the
        // selection on Cuarto (40).
        lv->setCheckboxes(true);
        lv->setStateImages({QIcon(), QIcon(), QIcon(), QIcon()});
        fill(*lv, kRows);
        // Marks on two rows that must follow them.
        TListViewEx::setChecked(lv->topLevelItem(1), true);
        lv->setStateIndex(lv->topLevelItem(2), 3);
        lv->topLevelItem(3)->setSelected(true);
        for (int i = 0; i < clicks; ++i)
            lv->ColClick(column);
        QCOMPARE(::column(*lv, 0), names);
        for (int r = 0; r < lv->topLevelItemCount(); ++r) {
            const TListItemEx* item = lv->topLevelItem(r);
            // The source row is found by caption, which is unique in kRows.
            const auto it = std::find_if(kRows.begin(), kRows.end(),
                                         [&](const Row& x) { return x.name == item->text(0); });
            QVERIFY(it != kRows.end());
            QCOMPARE(TListViewEx::itemData(item).toInt(), it->code);
            QCOMPARE(item->text(1), it->cert);
            QCOMPARE(item->text(2), it->date);
            QCOMPARE(TListViewEx::isChecked(item), it->code == 20);
            // A row whose state index was never set reads -1.
            QCOMPARE(TListViewEx::stateIndex(item), it->code == 30 ? 3 : -1);
            QCOMPARE(item->isSelected(), it->code == 40);
        }
    }

    // Checks the recorded sort state: no column (-1) and ascending at the start. A second click on
    // the same column flips the direction, and a new column starts ascending again.
    void sortState() {
        std::unique_ptr<TListViewEx> lv(makeList());
        QCOMPARE(lv->LastSortIndex, -1);
        QVERIFY(lv->LastSortAsc);
        lv->ColClick(2); // an empty list: only the state changes
        QCOMPARE(lv->LastSortIndex, 2);
        QVERIFY(lv->LastSortAsc);
        lv->ColClick(2);
        QVERIFY(!lv->LastSortAsc);
        lv->ColClick(1);
        QCOMPARE(lv->LastSortIndex, 1);
        QVERIFY(lv->LastSortAsc);
        // Refilling keeps the state: the next click on the same column reverses it.
        fill(*lv, kRows);
        // The refill did not reset the state, so column 1 now sorts descending and Primero (1200)
        // comes first.
        lv->ColClick(1);
        QVERIFY(!lv->LastSortAsc);
        QCOMPARE(column(*lv, 0).first(), QString("Primero"));
    }

    // A real mouse click in the middle of the number column's header sorts just as ColClick does.
    // Ascending by value puts Cuarto (-2) first.
    void headerClickSorts() {
        std::unique_ptr<TListViewEx> lv(makeList());
        fill(*lv, kRows);
        lv->show();
        QVERIFY(QTest::qWaitForWindowExposed(lv.get()));
        QHeaderView* h = lv->header();
        // The middle of section 1, in the header viewport's coordinates.
        const QPoint p(h->sectionViewportPosition(1) + h->sectionSize(1) / 2, h->height() / 2);
        QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, p);
        QCOMPARE(column(*lv, 0).first(), QString("Cuarto"));
    }

    // With sorting off, a click neither reorders the rows nor records a sort column.
    void noSortWhenOff() {
        std::unique_ptr<TListViewEx> lv(makeList());
        lv->SetColumnSorted(false);
        fill(*lv, kRows);
        lv->ColClick(1);
        QCOMPARE(column(*lv, 0), (QStringList{"Primero", "Segundo", "Tercero", "Cuarto"}));
        QCOMPARE(lv->LastSortIndex, -1);
    }

    // When OnColumnClick is set, the click goes to the handler instead of sorting, so Primero
    // stays first.
    void clickHandlerReplacesSort() {
        std::unique_ptr<TListViewEx> lv(makeList());
        fill(*lv, kRows);
        int clicked = -1;
        lv->OnColumnClick = [&](int c) { clicked = c; };
        lv->ColClick(1);
        QCOMPARE(clicked, 1);
        QCOMPARE(column(*lv, 0).first(), QString("Primero"));
    }

    // Rows with equal keys keep their order in both directions, as QTreeWidget::sortItems
    // keeps them; the order is the one of a stable sort on the column's converted keys.
    void sortIsStable_data() {
        QTest::addColumn<int>("column");
        QTest::newRow("number") << 1;
        QTest::newRow("date") << 2;
        QTest::newRow("text") << 3;
    }
    // Seed 7 makes the 300 rows the same on every run. Only eight buckets of values are drawn, so
    // keys repeat and stability is actually exercised.
    void sortIsStable() {
        QFETCH(int, column);
        QList<Row> rows;
        QRandomGenerator rng(7);
        for (int i = 0; i < 300; ++i) {
            const int n = rng.bounded(8);
            // For n=3 the cells are "3,100" (3100 once the comma goes), "13/01/2023" and "d". n=7
            // gives the non-number "x", n=6 an empty date.
            rows.append({QString("r%1").arg(i), n == 7 ? "x" : QString("%1,%2").arg(n).arg(100),
                         n == 6 ? "" : QString("%1/0%2/2023").arg(10 + n).arg(1 + n % 3),
                         QString(QChar('a' + n % 4)), i});
        }
        // The key each type sorts by: numbers without commas (text that is no number: 0),
        // dates (no date first), text by UTF-16 code units.
        const auto key = [&](const Row& r) -> QVariant {
            if (column == 1) {
                bool ok = false;
                const double v = QString(r.cert).remove(',').toDouble(&ok);
                return ok ? v : 0.0;
            }
            if (column == 2)
                return r.date.isEmpty() ? QDate(1, 1, 1) : QDate::fromString(r.date, "dd/MM/yyyy");
            return r.tipo;
        };
        std::unique_ptr<TListViewEx> lv(makeList());
        // A plain QTreeWidget gets the same rows, so the text column can be compared with the
        // platform's own sort.
        QTreeWidget plain;
        plain.setColumnCount(4);
        fill(*lv, rows);
        for (const Row& r : rows)
            new QTreeWidgetItem(&plain, {r.name, r.cert, r.date, r.tipo});
        for (const bool ascending : {true, false}) {
            QList<Row> expected = rows;
            // Descending uses Greater rather than reversing the ascending list, so equal keys keep
            // their input order in both directions.
            std::stable_sort(expected.begin(), expected.end(), [&](const Row& a, const Row& b) {
                const QVariant ka = key(a), kb = key(b);
                const auto c = QVariant::compare(ka, kb);
                return ascending ? c == QPartialOrdering::Less : c == QPartialOrdering::Greater;
            });
            QStringList names;
            for (const Row& r : expected)
                names << r.name;
            fill(*lv, rows);
            // A click on a new column sorts ascending. Setting LastSortIndex to the column with
            // LastSortAsc true makes the same click flip to descending.
            lv->LastSortIndex = ascending ? -1 : column;
            lv->LastSortAsc = true;
            lv->ColClick(column);
            QCOMPARE(lv->LastSortAsc, ascending);
            QCOMPARE(::column(*lv, 0), names);
            // Each caption is "r" followed by the row's code, so mid(1) gives back the code that
            // must still be attached.
            for (int r = 0; r < lv->topLevelItemCount(); ++r) // each row's code stays with it
                QCOMPARE(TListViewEx::itemData(lv->topLevelItem(r)).toInt(),
                         lv->cellText(r, 0).mid(1).toInt());
            // Only the text column is compared with the platform, since only its key is the
            // displayed string that QTreeWidget compares.
            if (column == 3) {
                plain.sortItems(column, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
                QStringList platform;
                for (int r = 0; r < plain.topLevelItemCount(); ++r)
                    platform << plain.topLevelItem(r)->text(0);
                QCOMPARE(::column(*lv, 0), platform);
            }
        }
    }

    // Number cells order as the values the general reader gives them once the thousands
    // separators are dropped; a text that is no number (or reads as NaN) counts as 0.
    void numberTextsOrderByValue_data() {
        QTest::addColumn<QStringList>("texts");
        QTest::newRow("separators and signs")
            << QStringList{"1,234.5", " 12 ", "-0", "+7", "-3,5", "007", "5.", ".5", "-.25"};
        QTest::newRow("not numbers count as 0")
            << QStringList{"abc", "", "1 2", "-", ".", "x1", "3", "-1", "1e", "nan", "0"};
        QTest::newRow("forms only the general reader takes")
            << QStringList{"1e3", "2.5E-1", "inf", "-inf", "\t9\n", " ,-4", "1,2,3", "12e1"};
        QTest::newRow("long and exact decimals") << QStringList{"12345678901234567",
                                                                "123456789012345.6",
                                                                "0.1",
                                                                "0.30000000000000004",
                                                                "0.3",
                                                                "9007199254740993",
                                                                "9007199254740992",
                                                                "0.0000000000000000000000001",
                                                                "1.00000000000000000000000001"};
        QTest::newRow("other digits and symbols") << QStringList{QString::fromUtf8("٣"),
                                                                 QString::fromUtf8("１"),
                                                                 "1",
                                                                 "\u00a02",
                                                                 QString::fromUtf8("2\u2003"),
                                                                 "3😀",
                                                                 "4"};
    }
    void numberTextsOrderByValue() {
        QFETCH(QStringList, texts);
        const auto value = [](const QString& t) {
            bool ok = false;
            const double v = QString(t).remove(',').trimmed().toDouble(&ok);
            return ok && !std::isnan(v) ? v : 0.0;
        };
        for (const bool ascending : {true, false}) {
            QStringList expected = texts;
            std::stable_sort(expected.begin(), expected.end(),
                             [&](const QString& a, const QString& b) {
                                 return ascending ? value(a) < value(b) : value(b) < value(a);
                             });
            std::unique_ptr<TListViewEx> lv(makeList());
            // Rows get no code. Only column 1 is compared, so the caption just repeats the text.
            for (const QString& t : texts)
                lv->AddItem(t, {t, "", ""});
            // The same trick as in sortIsStable: -1 gives ascending, and 1 with the default
            // LastSortAsc gives descending.
            lv->LastSortIndex = ascending ? -1 : 1;
            lv->ColClick(1);
            QCOMPARE(column(*lv, 1), expected);
        }
    }

    // Dates are read as dd/MM/yyyy with an optional time (seconds optional) and spaces around;
    // anything else, or a day or time that does not exist, is no date and goes first.
    void dateTextsOrder() {
        const QStringList texts{"05/01/2024 10:30:15",
                                "31/02/2024",
                                "5/1/2024",
                                "",
                                " 04/01/2024 ",
                                "05/01/2024 10:30",
                                "05/01/2024  9:05",
                                "05/01/2024 25:00",
                                "05/01/24",
                                "05/01/2024 10:3",
                                "1/12/2023",
                                "05/01/2024 10:30:60"};
        // The six non-dates come first in their input order: a day that does not exist, empty,
        // hour 25, a two-digit year, a one-digit minute, second 60. Then the real dates ascend.
        // Surrounding spaces are trimmed, and "5/1/2024" counts as 05/01/2024 at midnight, before
        // 9:05.
        const QStringList expected{"31/02/2024",       "",
                                   "05/01/2024 25:00", "05/01/24",
                                   "05/01/2024 10:3",  "05/01/2024 10:30:60",
                                   "1/12/2023",        " 04/01/2024 ",
                                   "5/1/2024",         "05/01/2024  9:05",
                                   "05/01/2024 10:30", "05/01/2024 10:30:15"};
        std::unique_ptr<TListViewEx> lv(makeList());
        for (const QString& t : texts)
            lv->AddItem(t, {"", t, ""});
        lv->ColClick(2);
        QCOMPARE(column(*lv, 2), expected);
    }

    // The selected rows and the current row stay the same rows after a sort, and the list
    // stays where it was scrolled to.
    void selectionAndScrollFollowSort() {
        // Extended selection lets several rows be selected at once.
        std::unique_ptr<TListViewEx> lv(makeList());
        lv->setSelectionMode(QAbstractItemView::ExtendedSelection);
        for (int i = 0; i < 300; ++i)
            lv->AddItem(QString("r%1").arg(i), {QString::number((i * 7) % 300), "", ""});
        lv->resize(300, 200);
        lv->show();
        QVERIFY(QTest::qWaitForWindowExposed(lv.get()));
        const QStringList chosen{"r3", "r4", "r150", "r299"};
        for (const QString& c : chosen)
            lv->findItems(c, Qt::MatchExactly).value(0)->setSelected(true);
        // NoUpdate makes r150 current without touching the selection.
        lv->setCurrentItem(lv->findItems("r150", Qt::MatchExactly).value(0), 0,
                           QItemSelectionModel::NoUpdate);
        QTest::qWait(1);
        lv->verticalScrollBar()->setValue(lv->verticalScrollBar()->maximum() / 2);
        const int scrolled = lv->verticalScrollBar()->value();
        // A positive value shows that the list really scrolled, so the later equality checks
        // something.
        QVERIFY(scrolled > 0);
        lv->ColClick(1);
        QCoreApplication::processEvents();
        QStringList selected;
        for (const QTreeWidgetItem* item : lv->selectedItems())
            selected << item->text(0);
        selected.sort();
        QStringList sortedChosen = chosen;
        sortedChosen.sort();
        QCOMPARE(selected, sortedChosen);
        QCOMPARE(lv->currentItem()->text(0), QString("r150"));
        // The scroll position is the same value as before the sort, even though the rows were
        // reordered.
        QCOMPARE(lv->verticalScrollBar()->value(), scrolled);
        QCOMPARE(lv->cellText(0, 1), QString("0"));
    }

    // The elastic columns share the room left over, the others keep their starting width;
    // once the user drags a column edge, resizing the list leaves the widths alone.
    void elasticColumnsTakeSpareWidth() {
        // The list sits in a layout, so resizing the window resizes the list.
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        TListViewEx* lv = makeList(&window);
        layout->addWidget(lv);
        fill(*lv, kRows);
        // Columns 0 and 3 are the elastic ones. The result is at least the sum of the widths set.
        // The check on column 0 ties its 20 to text width: at least three quarters of twenty 'N'
        // glyphs.
        const int needed = fitColumns(lv, {20, 10, 10, 4}, {0, 3}, true);
        QList<int> start;
        for (int c = 0; c < 4; ++c)
            start << lv->columnWidth(c);
        int sum = 0;
        for (int w : std::as_const(start))
            sum += w;
        QVERIFY(needed >= sum);
        QVERIFY(start[0] >= lv->fontMetrics().horizontalAdvance(QString(20, 'N')) * 3 / 4);

        window.resize(sum + 400, 300);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // spare is the viewport room beyond the starting widths, and it must exceed 300.
        const int spare = lv->viewport()->width() - sum;
        QVERIFY(spare > 300);
        QCOMPARE(lv->columnWidth(1), start[1]);
        QCOMPARE(lv->columnWidth(2), start[2]);
        // Each elastic column gets half of spare, within one pixel for the rounding of an odd
        // spare.
        QVERIFY(qAbs(lv->columnWidth(0) - start[0] - spare / 2) <= 1);
        QVERIFY(qAbs(lv->columnWidth(3) - start[3] - spare / 2) <= 1);

        // Resizing the section stands in for a user dragging the edge.
        lv->header()->resizeSection(1, start[1] + 50); // the user's drag
        window.resize(sum + 600, 300);
        // QTRY waits for the layout to catch up with the larger window.
        QTRY_VERIFY(lv->viewport()->width() - sum > 500);
        QCOMPARE(lv->columnWidth(1), start[1] + 50);
        // Column 0 keeps its earlier width, start plus half of the old spare, though the window
        // grew by another 200.
        QVERIFY(qAbs(lv->columnWidth(0) - start[0] - spare / 2) <= 1);
    }

    // A text wider than its column counts as cut; the same text in a wide column does not.
    void cutCells() {
        // A long caption with no row code, shown wide enough to measure cells.
        std::unique_ptr<TListViewEx> lv(makeList());
        lv->AddItem("COOPERATIVA AGRARIA DE PRODUCTORES DEL NORTE SOC 1", {"1", "", ""}, 1);
        lv->resize(800, 200);
        lv->show();
        QVERIFY(QTest::qWaitForWindowExposed(lv.get()));
        const QModelIndex name = lv->model()->index(0, 0);
        // At 60 pixels the caption is cut. At 700 the same text fits and is not.
        lv->setColumnWidth(0, 60);
        QVERIFY(isCellTextCut(lv.get(), name));
        lv->setColumnWidth(0, 700);
        QVERIFY(!isCellTextCut(lv.get(), name));
        QVERIFY(!isCellTextCut(lv.get(), lv->model()->index(0, 2))); // empty
    }
};

// QTEST_MAIN, because these tests show widgets.
QTEST_MAIN(tst_ListViewEx)
#include "tst_ListViewEx.moc"
