// One key press on the type-ahead combo box with a key that every name holds, on registers of
// 1,000 to 64,000 names, against a plain QComboBox filled with the same names; and how the
// key's cost grows from one size to the next, against n log n both in time and beside the
// plain fill's own growth.
#include "BenchTable.h"
#include "ComboBusqueda.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QRandomGenerator>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// Consignee names in the order a register gives them; every one holds an "A".
QList<QPair<QString, int>> nombres(int n) {
    static const char* const first[] = {"IMPORTADORA", "DISTRIBUIDORA", "COMERCIAL",  "LOGISTICA",
                                        "TRANSPORTES", "AGROPECUARIA",  "INDUSTRIAS", "HARINERA",
                                        "LABORATORIO", "PAPELERA"};
    static const char* const second[] = {"DEL SUR",   "ORIENTAL", "MONTEVIDEO", "PEÑAROL",
                                         "DEL PLATA", "CERRO",    "ATLANTICO",  "NORTE",
                                         "LITORAL",   "COLONIA"};
    static const char* const suffix[] = {"S.A.", "SRL", "LTDA", "SAS"};
    QRandomGenerator rng(29);
    QList<QPair<QString, int>> out;
    out.reserve(n);
    for (int i = 0; i < n; ++i)
        out.append({QStringLiteral("%1 %2 %3 %4")
                        .arg(QLatin1String(first[rng.bounded(10)]),
                             QString::fromUtf8(second[rng.bounded(10)]))
                        .arg(rng.bounded(100000))
                        .arg(QLatin1String(suffix[rng.bounded(4)])),
                    i + 1});
    return out;
}

// The key as the user types it: the press writes the letter, the release filters.
void tecla(QWidget* edit) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QCoreApplication::sendEvent(edit, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QCoreApplication::sendEvent(edit, &release);
}

QString veces(double v) {
    return "x" + QString::number(v, 'f', 2);
}

// One register size: our box and the plain one, both holding its names.
struct Registro {
    int n = 0;
    QList<QPair<QString, int>> entradas;
    QStringList names;
    std::unique_ptr<TComboBoxQel> ours = std::make_unique<TComboBoxQel>();
    std::unique_ptr<QComboBox> plain = std::make_unique<QComboBox>();
    bool sano = true;

    explicit Registro(int size) : n(size), entradas(nombres(size)) {
        for (const auto& e : entradas)
            names << e.first;
        ours->AddStrings(entradas);
        ours->show();
        plain->addItems(names);
        plain->show();
        QCoreApplication::processEvents();
    }
    // A small register repeats its measure so that every measure lasts about as long as one of
    // the largest (a time slice lost to another process then weighs alike on every size); the
    // figure is per key or per fill. Both boxes hold the n names before each, as after a key.
    int repeticiones() const { return std::max(1, 64000 / n); }
    double tecleo() {
        double total = 0;
        for (int i = 0; i < repeticiones(); ++i) {
            ours->lineEdit()->clear();
            total += bench::timedMs([&] { tecla(ours->lineEdit()); });
            sano = sano && ours->count() == n && ours->currentText() == QLatin1String("a");
            QCoreApplication::processEvents();
        }
        return total / repeticiones();
    }
    // The names added to an empty box at once, which also sorts them into the box's order;
    // against the plain box given the same names sorted the same way (names without their
    // letter case, equal names in the order given).
    double agregado() {
        double total = 0;
        for (int i = 0; i < repeticiones(); ++i) {
            auto box = std::make_unique<TComboBoxQel>();
            total += bench::timedMs([&] { box->AddStrings(entradas); });
            sano = sano && box->count() == n;
        }
        return total / repeticiones();
    }
    double ordenYLlenado() {
        double total = 0;
        for (int i = 0; i < repeticiones(); ++i) {
            auto box = std::make_unique<QComboBox>();
            total += bench::timedMs([&] {
                QStringList sorted = names;
                std::stable_sort(sorted.begin(), sorted.end(),
                                 [](const QString& a, const QString& b) {
                                     return QString::compare(a, b, Qt::CaseInsensitive) < 0;
                                 });
                box->addItems(sorted);
            });
        }
        return total / repeticiones();
    }
    double llenado() {
        double total = 0;
        for (int i = 0; i < repeticiones(); ++i) {
            total += bench::timedMs([&] {
                plain->clear();
                plain->addItems(names);
            });
            QCoreApplication::processEvents();
        }
        return total / repeticiones();
    }
};

constexpr int kPares = 15;

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    bench::header();
    std::vector<std::unique_ptr<Registro>> registros;
    for (const int n : {1000, 4000, 16000, 64000})
        registros.push_back(std::make_unique<Registro>(n));
    for (std::size_t k = 0; k < registros.size(); ++k) {
        Registro& r = *registros[k];
        const bench::Figures f = bench::alternate(
            kPares, [&] { return r.tecleo(); }, [&] { return r.llenado(); });
        bench::row(QStringLiteral("key every name holds, %1 names").arg(r.n), "-",
                   bench::ms(f.ours), bench::ms(f.anchor) + " fill", f.ratio, "<= 3x",
                   f.ratio <= 3.0);
        const bench::Figures add = bench::alternate(
            kPares, [&] { return r.agregado(); }, [&] { return r.ordenYLlenado(); });
        bench::row(QStringLiteral("  the names added at once"), "-", bench::ms(add.ours),
                   bench::ms(add.anchor) + " sort+fill", add.ratio, "<= 3x", add.ratio <= 3.0);
        if (k == 0)
            continue;
        // Growth from the last size: the key on both sizes in turn, median of the pair ratios;
        // the plain fill's own growth, measured the same way, beside it.
        Registro& p = *registros[k - 1];
        const bench::Figures g = bench::alternate(
            kPares, [&] { return r.tecleo(); }, [&] { return p.tecleo(); });
        const bench::Figures ga = bench::alternate(
            kPares, [&] { return r.llenado(); }, [&] { return p.llenado(); });
        // n log n in time, or beside the plain fill, whose work is linear but whose time grows
        // faster than n where the names outgrow the processor's caches.
        const double logs = std::log(double(r.n)) / std::log(double(p.n));
        const double nlogn = double(r.n) / double(p.n) * logs;
        const double linealAqui = ga.ratio * logs;
        const double allowed = std::max(nlogn, linealAqui);
        bench::row(QStringLiteral("  growth %1 -> %2 names").arg(p.n).arg(r.n), "-", veces(g.ratio),
                   veces(ga.ratio) + " fill", g.ratio, "<= " + QString::number(allowed, 'f', 2),
                   g.ratio <= allowed,
                   QStringLiteral("n log n %1, fill's growth x log %2")
                       .arg(nlogn, 0, 'f', 2)
                       .arg(linealAqui, 0, 'f', 2));
    }
    for (const auto& r : registros) {
        if (!r->sano) {
            std::fprintf(stderr, "the key did not leave every name in the box (%d)\n", r->n);
            return 1;
        }
    }
    return 0;
}
