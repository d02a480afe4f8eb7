/*
 * Keeps a consignee's executives as values in a QList. Add appends a default item and returns a
 * reference to it, while GetItem and SetItem check the index before reading or overwriting, so a
 * bad index raises instead of reaching the list.
 */
#include "dp_ejecutivos_cliente.h"

#include <stdexcept>

__ejecutivo_cliente& __lista_ejecutivos_cliente::Add() {
    m_items.append(__ejecutivo_cliente{});
    // The reference points into the list itself, so it may not stay valid once the list grows
    // again or is cleared.
    return m_items.last();
}

const __ejecutivo_cliente& __lista_ejecutivos_cliente::GetItem(int Index) const {
    if (Index < 0 || Index >= m_items.size())
        throw std::out_of_range("ejecutivo fuera de la lista");
    return m_items.at(Index);
}

void __lista_ejecutivos_cliente::SetItem(int Index, const __ejecutivo_cliente& Value) {
    if (Index < 0 || Index >= m_items.size())
        throw std::out_of_range("ejecutivo fuera de la lista");
    m_items[Index] = Value;
}
