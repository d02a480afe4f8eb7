/*
 * Keeps a consignee's mail events as values in a QList. Add appends a default item, while GetItem
 * and SetItem check the index first and raise std::out_of_range when it is outside the list.
 */
#include "dp_eventos_cliente.h"

#include <stdexcept>

__evento_cliente& __lista_eventos_cliente::Add() {
    m_items.append(__evento_cliente{});
    return m_items.last();
}

const __evento_cliente& __lista_eventos_cliente::GetItem(int Index) const {
    if (Index < 0 || Index >= m_items.size())
        throw std::out_of_range("evento fuera de la lista");
    return m_items.at(Index);
}

// SetItem replaces the whole item, both evento and tipo.
void __lista_eventos_cliente::SetItem(int Index, const __evento_cliente& Value) {
    if (Index < 0 || Index >= m_items.size())
        throw std::out_of_range("evento fuera de la lista");
    m_items[Index] = Value;
}
