#include "AperturaOdbc.h"

#include <langinfo.h>
#include <locale.h>

#include <cstring>

namespace {

// The calling thread's locale with its character type replaced by UTF-8, for the length of
// one open; the rest of the process keeps its own.
class CaracteresUtf8EnEsteHilo {
public:
    CaracteresUtf8EnEsteHilo() {
        if (std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0)
            return;
        locale_t base = duplocale(uselocale(locale_t(0)));
        if (base == locale_t(0))
            return;
        m_utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", base);
        if (m_utf8 == locale_t(0)) {
            freelocale(base);
            return;
        }
        m_anterior = uselocale(m_utf8);
    }
    ~CaracteresUtf8EnEsteHilo() {
        if (m_utf8 == locale_t(0))
            return;
        uselocale(m_anterior);
        freelocale(m_utf8);
    }
    CaracteresUtf8EnEsteHilo(const CaracteresUtf8EnEsteHilo&) = delete;
    CaracteresUtf8EnEsteHilo& operator=(const CaracteresUtf8EnEsteHilo&) = delete;

private:
    locale_t m_utf8 = locale_t(0);
    locale_t m_anterior = locale_t(0);
};

} // namespace

bool abrirConTextoUtf8(QSqlDatabase& db) {
    // Qt's driver and our statements call the wide (UTF-16) functions. For a driver that has
    // only the narrow ones (the SQLite driver), unixODBC converts between the two in the
    // character set of the thread's locale as it is when the connection opens, and keeps that
    // conversion until it closes. Without a UTF-8 locale (no LANG: the POSIX locale) that is
    // ASCII, and every other letter is cut to one byte: "ñ" is stored as 0xF1, "€" as 0xAC.
    // SQLite keeps its text in UTF-8, so the connection opens with UTF-8 here.
    CaracteresUtf8EnEsteHilo utf8;
    return db.open();
}
