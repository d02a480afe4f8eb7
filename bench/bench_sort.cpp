// A header click on a list of 8,000 and 16,000 rows against QTreeWidget::sortItems on the same
// rows, for each column type.
#include "BenchTable.h"
#include "ListViewEx.h"

#include <QApplication>
#include <QRandomGenerator>

#include <memory>

namespace {

struct Filas {
    QList<QStringList> rows;
};

// The fixed seed 11 gives the same rows for the same n. One value v in 0..4999 drives all three
// columns: for v = 1234, "Solicitud 1234", "1,234" and "03/11/2012" (day 1+1234%28 = 3, month
// 1+1234%12 = 11, year 10+1234%14 = 12).
Filas filas(int n) {
    Filas f;
    QRandomGenerator rng(11);
    for (int i = 0; i < n; ++i) {
        const int v = int(rng.bounded(5000));
        f.rows << QStringList{
            QStringLiteral("Solicitud %1").arg(v),
            QStringLiteral("%1,%2").arg(v / 1000).arg(v % 1000, 3, 10, QChar('0')),
            QStringLiteral("%1/%2/20%3")
                .arg(1 + v % 28, 2, 10, QChar('0'))
                .arg(1 + v % 12, 2, 10, QChar('0'))
                .arg(10 + v % 14)};
    }
    return f;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    bench::header();
    const char* const names[] = {"text", "number", "date"};
    for (int n : {8000, 16000}) {
        const Filas f = filas(n);
        for (int column = 0; column < 3; ++column) {
            TListViewEx ours;
            ours.setColumnCount(3);
            // These type names tell TListViewEx to compare the three columns as text, number and
            // date.
            ours.setColumnDataTypeNames({"ctString", "ctNumber", "ctDate"});
            ours.SetColumnSorted(true);
            QTreeWidget plain;
            plain.setColumnCount(3);
            const auto refill = [&] {
                ours.clear();
                plain.clear();
                for (const QStringList& r : f.rows) {
                    // The first cell becomes the item's text and the other two its subitems.
                    ours.AddItem(r[0], {r[1], r[2]});
                    new QTreeWidgetItem(&plain, r);
                }
                // Set on every refill, so each timed ColClick finds the same value whichever
                // column the previous round sorted.
                ours.LastSortIndex = -1;
            };
            const bench::Figures fig = bench::alternate(
                5,
                [&] {
                    // Refilling runs outside timedMs on both sides: only the click and sortItems
                    // are timed.
                    refill();
                    return bench::timedMs([&] { ours.ColClick(column); });
                },
                [&] {
                    refill();
                    return bench::timedMs([&] { plain.sortItems(column, Qt::AscendingOrder); });
                });
            bench::row(QStringLiteral("sort %1 rows by %2").arg(n).arg(names[column]), "-",
                       bench::ms(fig.ours), bench::ms(fig.anchor) + " sortItems", fig.ratio,
                       "<= 2x", fig.ratio <= 2.0);
        }
    }
    return 0;
}
