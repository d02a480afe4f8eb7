#pragma once
// What the consignee and configuration windows need, made fresh for one test: the demo
// databases of one engine and the shared objects those windows read (document types,
// countries, the consignee register and the configuration row), pointed at by the globals.
#include "DBobj.h"
#include "Objetos.h"
#include "TestEnv.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QTest>

#include <memory>

namespace consignatarios {

class Entorno {
public:
    explicit Entorno(const QString& engine) : db(engine, TestDb::Demo) {
        if (!db.ok())
            return;
        depo = testenv::openConnection(QStringLiteral("AMPARO"));
        adu = testenv::openConnection(QStringLiteral("ADUANA_DEPO"));
        if (!depo || !adu)
            return;
        dbDeposito = depo.get();
        dbAduana = adu.get();
        tipo_doc = std::make_unique<Ttipo_doc>(adu.get(), false);
        paises = std::make_unique<TPaises>(adu.get(), QString());
        cliente = std::make_unique<__cliente>(depo.get(), depo.get());
        configuracion = std::make_unique<__configuracion>(depo.get());
        configuracion->cargo();
        _tipo_doc = tipo_doc.get();
        _paises = paises.get();
        _consignatario = cliente.get();
        _configuracion = configuracion.get();
    }
    ~Entorno() {
        _tipo_doc = nullptr;
        _paises = nullptr;
        _consignatario = nullptr;
        _configuracion = nullptr;
        dbDeposito = nullptr;
        dbAduana = nullptr;
    }
    Entorno(const Entorno&) = delete;
    Entorno& operator=(const Entorno&) = delete;

    bool ok() const { return configuracion != nullptr; }

    QString value(const QString& query) { return db.value(QStringLiteral("AMPARO"), query); }
    QStringList column(const QString& query) { return db.column(QStringLiteral("AMPARO"), query); }
    QString exec(const QString& statement) { return db.exec(QStringLiteral("AMPARO"), statement); }
    int consignatarios() { return value(QStringLiteral("select count(*) from DUA00004")).toInt(); }

    TestDb db;
    std::unique_ptr<DBConn> depo;
    std::unique_ptr<DBConn> adu;
    std::unique_ptr<Ttipo_doc> tipo_doc;
    std::unique_ptr<TPaises> paises;
    std::unique_ptr<__cliente> cliente;
    std::unique_ptr<__configuracion> configuracion;
};

// Chooses an entry of a drop-down list as the user does: the list's "activated" follows.
inline bool elijo(QComboBox* combo, const QString& texto) {
    const int i = combo->findText(texto, Qt::MatchExactly);
    if (i < 0)
        return false;
    combo->setCurrentIndex(i);
    emit combo->activated(i);
    return true;
}

// Replaces a field's text as the user types it (so that the field's own rules apply).
inline void tecleo(QWidget* edit, const QString& texto) {
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Delete);
    // Letter by letter; one outside ASCII (or a pair of surrogates) as a key carrying its text.
    for (qsizetype i = 0; i < texto.size(); ++i) {
        const QChar c = texto.at(i);
        if (c.unicode() < 0x80) {
            QTest::keyClick(edit, c.toLatin1());
            continue;
        }
        const qsizetype n = c.isHighSurrogate() && i + 1 < texto.size() ? 2 : 1;
        QKeyEvent tecla(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, texto.mid(i, n));
        QCoreApplication::sendEvent(edit, &tecla);
        i += n - 1;
    }
}

} // namespace consignatarios
