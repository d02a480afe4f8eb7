#pragma once
// The scanned images of one stock movement (CARGA103, shared with the deposit's warehouse
// system): a title and a file location per image, kept in list order.
#include "QelQuery.h"

#include <QString>

#include <memory>
#include <vector>

class __imagen_mov {
public:
    QString Titulo;
    QString ubicacion;
};

class __imagenes_mov {
public:
    explicit __imagenes_mov(DBConn* db);
    ~__imagenes_mov();
    __imagenes_mov(const __imagenes_mov&) = delete;
    __imagenes_mov& operator=(const __imagenes_mov&) = delete;

    // Replaces the list with the movement's stored images, in their stored order.
    void cargo(double movimiento, int ano);
    // Replaces the movement's stored images with the list, all or nothing: when a write
    // fails the movement keeps the images it had and the error reaches the caller.
    void salvo(double movimiento, int ano);

    // nullptr outside 0..Count()-1.
    __imagen_mov* getitem(int i) const;
    // Appends an empty image; the list owns it.
    __imagen_mov* add();
    int Count() const { return static_cast<int>(m_items.size()); }
    void Clear() { m_items.clear(); }

    TQelQuery cons;

private:
    DBConn* m_db;
    std::vector<std::unique_ptr<__imagen_mov>> m_items;
};
