#pragma once
// The executives of a consignee (CARGA069 of the warehouse suite, keyed by the consignee's name).
#include <QList>

struct __ejecutivo_cliente {
    int ejecutivo = 0;
};

class __lista_ejecutivos_cliente {
public:
    // A new item at the end of the list.
    __ejecutivo_cliente& Add();
    // Index counts from 0; one outside the list raises std::out_of_range.
    const __ejecutivo_cliente& GetItem(int Index) const;
    void SetItem(int Index, const __ejecutivo_cliente& Value);
    int Count() const { return static_cast<int>(m_items.size()); }
    void inicializar() { m_items.clear(); }

private:
    QList<__ejecutivo_cliente> m_items;
};
