/*
 * Moves the images of one stock movement between memory and CARGA103. cargo reads the movement's
 * rows in stored order into items the list owns, and salvo rewrites the rows from the list. Both
 * use the one query cons and close it before building each statement. Items are held through
 * unique_ptr, so pointers from add and getitem stay valid while the vector grows, until Clear or
 * destruction.
 */
#include "dp_imagenes_mov.h"

__imagenes_mov::__imagenes_mov(DBConn* db) : cons(db), m_db(db) {}

__imagenes_mov::~__imagenes_mov() = default;

__imagen_mov* __imagenes_mov::getitem(int i) const {
    if (i < 0 || i >= Count())
        return nullptr;
    return m_items[static_cast<size_t>(i)].get();
}

__imagen_mov* __imagenes_mov::add() {
    m_items.push_back(std::make_unique<__imagen_mov>());
    return m_items.back().get();
}

void __imagenes_mov::cargo(double movimiento, int ano) {
    // The old list is dropped first, so a movement with no rows leaves the list empty.
    Clear();
    cons.SetActive(false);
    cons.GetSql().clear();
    // Rows come back sorted by orden, the position salvo writes, so a load after a save gives the
    // same order.
    cons.GetSql() << "select * from CARGA103 where movimiento=" + cons.FloatToStr(movimiento)
                  << "and ano=" + QString::number(ano) << QStringLiteral("order by orden");
    cons.SetActive(true);
    while (!cons.GetEof()) {
        __imagen_mov* img = add();
        img->Titulo = cons.FieldByName(QStringLiteral("nombre")).AsString();
        img->ubicacion = cons.FieldByName(QStringLiteral("camino")).AsString();
        cons.Next();
    }
    cons.SetActive(false);
}

void __imagenes_mov::salvo(double movimiento, int ano) {
    const QString mov = cons.FloatToStr(movimiento);
    // The delete and the inserts stand or fall together: a half-written list would leave the
    // movement with fewer images than either the old or the new set.
    DBTransaction t(m_db);
    cons.SetActive(false);
    cons.GetSql().clear();
    // Deleting every row and inserting again from 0 renumbers orden densely: three images become
    // orden 0, 1 and 2, whatever numbers the old rows had.
    cons.GetSql() << "delete from CARGA103 where movimiento=" + mov
                  << "and ano=" + QString::number(ano);
    cons.ExecSQL();
    for (int i = 0; i < Count(); ++i) {
        const __imagen_mov* img = getitem(i);
        cons.SetActive(false);
        cons.GetSql().clear();
        cons.GetSql() << QStringLiteral("Insert Into CARGA103(")
                      << QStringLiteral(" MOVIMIENTO, ANO, ORDEN, nombre,camino) values (")
                      << mov + ',' << QString::number(ano) + ',' << QString::number(i) + ','
                      << cons.StrQuoted(img->Titulo) + ',' << cons.StrQuoted(img->ubicacion) + ')';
        cons.ExecSQL();
    }
    // The commit comes after the last insert, so an empty list still commits the delete and leaves
    // the movement with no images.
    t.commit();
}
