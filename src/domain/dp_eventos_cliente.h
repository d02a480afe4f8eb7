#pragma once
// The mail events a consignee subscribes to (CARGA070 of the warehouse suite, keyed by the
// consignee's name).
#include <QList>

struct __evento_cliente {
    int evento = 0;
    // Who is mailed: 0 the consignee, 1 its executive, 2 the user.
    int tipo = 0;
};

class __lista_eventos_cliente {
public:
    __evento_cliente& Add();
    // Index counts from 0; one outside the list raises std::out_of_range.
    const __evento_cliente& GetItem(int Index) const;
    void SetItem(int Index, const __evento_cliente& Value);
    int Count() const { return static_cast<int>(m_items.size()); }
    void inicializar() { m_items.clear(); }

private:
    QList<__evento_cliente> m_items;
};
