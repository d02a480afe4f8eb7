#pragma once
// What a pick list or a list view shows, as text that a test can compare in one go.
#include <QComboBox>
#include <QString>
#include <QStringList>
#include <QTreeWidget>
#include <QWidget>

namespace testenv {

// A child widget by its object name; a missing one is said, so that a renamed control is found.
template <class T> T* hijo(const QWidget& w, const char* nombre) {
    T* c = w.findChild<T*>(QLatin1String(nombre));
    if (!c)
        qWarning("no %s named %s in %s", T::staticMetaObject.className(), nombre,
                 qPrintable(w.objectName()));
    return c;
}
template <class T> T* hijo(const QWidget* w, const char* nombre) {
    return hijo<T>(*w, nombre);
}

// The texts of a combo box's entries, in order.
inline QStringList comboTexts(const QComboBox& c) {
    QStringList out;
    for (int i = 0; i < c.count(); ++i)
        out << c.itemText(i);
    return out;
}

// Every entry of a combo box as "text=data".
inline QStringList comboEntries(const QComboBox& c) {
    QStringList out;
    for (int i = 0; i < c.count(); ++i)
        out << c.itemText(i) + '=' + c.itemData(i).toString();
    return out;
}

// The text of one column of every top-level row; column 0 is the caption.
inline QStringList columnTexts(const QTreeWidget& t, int column = 0) {
    QStringList out;
    for (int i = 0; i < t.topLevelItemCount(); ++i)
        out << t.topLevelItem(i)->text(column);
    return out;
}

// Every top-level row as the texts of all the list's columns joined by "|".
inline QStringList rowTexts(const QTreeWidget& t) {
    QStringList out;
    for (int r = 0; r < t.topLevelItemCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < t.columnCount(); ++c)
            cells << t.topLevelItem(r)->text(c);
        out << cells.join('|');
    }
    return out;
}

// The first top-level row with the given caption, or nullptr.
inline QTreeWidgetItem* rowWithCaption(const QTreeWidget& t, const QString& caption) {
    for (int i = 0; i < t.topLevelItemCount(); ++i)
        if (t.topLevelItem(i)->text(0) == caption)
            return t.topLevelItem(i);
    return nullptr;
}

} // namespace testenv
