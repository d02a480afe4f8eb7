#include "ListViewEx.h"

#include "CursorEspera.h"

#include <QDateTime>
#include <QGuiApplication>
#include <QHeaderView>
#include <QRegularExpression>

namespace {

const char* const kTypeNames[] = {"ctString", "ctNumber", "ctDate"};

// Dates as the lists write them, dd/MM/yyyy, optionally followed by a time.
qint64 dateKey(const QString& text) {
    static const QRegularExpression re(QStringLiteral(
        "^\\s*(\\d{1,2})/(\\d{1,2})/(\\d{4})(?:\\s+(\\d{1,2}):(\\d{2})(?::(\\d{2}))?)?\\s*$"));
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch())
        return 0;
    const QDate d(m.captured(3).toInt(), m.captured(2).toInt(), m.captured(1).toInt());
    if (!d.isValid())
        return 0;
    QTime t(0, 0);
    if (m.hasCaptured(4)) {
        t = QTime(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
        if (!t.isValid())
            return 0;
    }
    // Offset so that every valid date is above the "no date" value 0.
    return QDateTime(d, t, Qt::UTC).toMSecsSinceEpoch() + (qint64(1) << 50);
}

} // namespace

TListViewEx::TListViewEx(QWidget* parent) : QTreeWidget(parent) {
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSortingEnabled(false); // rows are ordered by the fillers and by header clicks only
    header()->setSectionsClickable(true);
    header()->setSortIndicatorShown(false);
    connect(header(), &QHeaderView::sectionClicked, this, &TListViewEx::ColClick);
}

void TListViewEx::SetColumnSorted(bool value) {
    m_columnSorted = value;
    LastSortAsc = true;
}

void TListViewEx::setColumnDataType(int column, TColumnType type) {
    if (column < 0)
        return;
    while (m_types.size() <= column)
        m_types.append(ctString);
    m_types[column] = type;
}

TColumnType TListViewEx::columnDataType(int column) const {
    return column >= 0 && column < m_types.size() ? m_types[column] : ctString;
}

QStringList TListViewEx::columnDataTypeNames() const {
    QStringList out;
    for (TColumnType t : m_types)
        out << QLatin1String(kTypeNames[t]);
    return out;
}

void TListViewEx::setColumnDataTypeNames(const QStringList& names) {
    m_types.clear();
    for (int i = 0; i < names.size(); ++i) {
        TColumnType t = ctString;
        for (int k = 0; k < 3; ++k) {
            if (names[i].trimmed().compare(QLatin1String(kTypeNames[k]), Qt::CaseInsensitive) == 0)
                t = static_cast<TColumnType>(k);
        }
        setColumnDataType(i, t);
    }
}

void TListViewEx::setColumnAlignment(int column, Qt::Alignment alignment) {
    if (column < 0)
        return;
    while (m_alignments.size() <= column)
        m_alignments.append(Qt::AlignLeft | Qt::AlignVCenter);
    m_alignments[column] = alignment;
    headerItem()->setTextAlignment(column, alignment);
}

Qt::Alignment TListViewEx::columnAlignment(int column) const {
    return column >= 0 && column < m_alignments.size() ? m_alignments[column]
                                                       : Qt::AlignLeft | Qt::AlignVCenter;
}

TListItemEx* TListViewEx::AddItem(const QString& caption, const QStringList& subItems,
                                  const QVariant& data) {
    // Filled before it joins the list, so that the list hears of it once; values that are the
    // defaults anyway are not stored (a listing may hold many rows).
    auto* item = new TListItemEx();
    item->setText(0, caption);
    for (int i = 0; i < subItems.size(); ++i)
        item->setText(i + 1, subItems[i]);
    const Qt::Alignment normal = Qt::AlignLeft | Qt::AlignVCenter;
    for (int c = 0; c < m_alignments.size(); ++c)
        if (m_alignments[c] != normal)
            item->setTextAlignment(c, m_alignments[c]);
    if (data.isValid())
        item->setData(0, DataRole, data);
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    if (m_checkboxes)
        item->setCheckState(0, Qt::Unchecked);
    addTopLevelItem(item);
    return item;
}

QVariant TListViewEx::itemData(const TListItemEx* item) {
    return item ? item->data(0, DataRole) : QVariant();
}

void TListViewEx::setItemData(TListItemEx* item, const QVariant& data) {
    if (item)
        item->setData(0, DataRole, data);
}

void TListViewEx::setStateIndex(TListItemEx* item, int index) {
    if (!item)
        return;
    item->setData(0, StateIndexRole, index);
    item->setIcon(0, index >= 0 && index < m_stateImages.size() ? m_stateImages[index] : QIcon());
}

int TListViewEx::stateIndex(const TListItemEx* item) {
    const QVariant v = item ? item->data(0, StateIndexRole) : QVariant();
    return v.isValid() ? v.toInt() : -1;
}

bool TListViewEx::isChecked(const TListItemEx* item) {
    return item && item->checkState(0) == Qt::Checked;
}

void TListViewEx::setChecked(TListItemEx* item, bool checked) {
    if (item)
        item->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
}

QString TListViewEx::cellText(int row, int column) const {
    const TListItemEx* item = topLevelItem(row);
    return item ? item->text(column) : QString();
}

void TListViewEx::ColClick(int column) {
    if (OnColumnClick) {
        OnColumnClick(column);
        return;
    }
    if (m_columnSorted)
        SortValues(column);
}

TListViewEx::SortKey TListViewEx::keyFor(const QString& text, TColumnType type) const {
    SortKey k;
    switch (type) {
    case ctNumber: {
        // Thousands separators are dropped; a text that is not wholly a number counts as 0.
        k.text = text;
        k.text.remove(QLatin1Char(','));
        bool ok = false;
        k.number = k.text.trimmed().toDouble(&ok);
        if (!ok)
            k.number = 0;
        break;
    }
    case ctDate:
        k.text = text;
        k.date = dateKey(text);
        break;
    default:
        k.text = text;
        break;
    }
    return k;
}

bool TListViewEx::takes(const SortKey& t, const SortKey& best, TColumnType type,
                        bool ascending) const {
    if (t.text == best.text)
        return true;
    int cmp = 0;
    switch (type) {
    case ctNumber:
        cmp = t.number < best.number ? -1 : t.number > best.number ? 1 : 0;
        break;
    case ctDate:
        cmp = t.date < best.date ? -1 : t.date > best.date ? 1 : 0;
        break;
    default:
        cmp = QString::compare(t.text, best.text, Qt::CaseSensitive); // UTF-16 code units
        break;
    }
    return ascending ? cmp < 0 : cmp > 0;
}

int TListViewEx::indice_de_ordenacion(int start, const QString& key, int column) const {
    const TColumnType type = columnDataType(column);
    SortKey best = keyFor(key, type);
    int result = 0;
    for (int q = start; q < topLevelItemCount(); ++q) {
        const SortKey t = keyFor(cellText(q, column), type);
        if (takes(t, best, type, LastSortAsc)) {
            result = q;
            best = t;
        }
    }
    return result;
}

void TListViewEx::swap_item(TListItemEx* a, TListItemEx* b) {
    if (!a || !b || a == b)
        return;
    const bool selA = a->isSelected();
    const bool selB = b->isSelected();
    const TListItemEx tmp(*a);
    *a = *b;
    *b = tmp;
    a->setSelected(selB);
    b->setSelected(selA);
}

void TListViewEx::setHeaderImage(int column, int index) {
    if (column < 0 || column >= columnCount())
        return;
    headerItem()->setIcon(
        column, index >= 0 && index < m_headerImages.size() ? m_headerImages[index] : QIcon());
}

void TListViewEx::SortValues(int column) {
    const CursorEspera wait;
    if (LastSortIndex != -1 && LastSortIndex != column)
        setHeaderImage(LastSortIndex, -1);
    LastSortAsc = column == LastSortIndex ? !LastSortAsc : true;
    LastSortIndex = column;
    setHeaderImage(column, LastSortAsc ? IndexUp : IndexDown);

    const int count = topLevelItemCount();
    if (count < 2)
        return;
    // The same selection sort as indice_de_ordenacion and swap_item, run on keys converted
    // once, then applied to the rows in one pass.
    const TColumnType type = columnDataType(column);
    QList<SortKey> keys;
    QList<int> order; // order[p]: the original row whose contents go to position p
    keys.reserve(count);
    order.reserve(count);
    for (int r = 0; r < count; ++r) {
        keys.append(keyFor(cellText(r, column), type));
        order.append(r);
    }
    for (int p = 0; p < count; ++p) {
        int k = 0;
        SortKey best = keys[p];
        for (int q = p; q < count; ++q) {
            if (takes(keys[q], best, type, LastSortAsc)) {
                k = q;
                best = keys[q];
            }
        }
        keys.swapItemsAt(p, k);
        order.swapItemsAt(p, k);
    }

    QList<TListItemEx> contents;
    QList<bool> selected;
    contents.reserve(count);
    for (int r = 0; r < count; ++r) {
        contents.append(TListItemEx(*topLevelItem(r)));
        selected.append(topLevelItem(r)->isSelected());
    }
    setUpdatesEnabled(false);
    for (int p = 0; p < count; ++p) {
        TListItemEx* item = topLevelItem(p);
        *item = contents[order[p]];
        item->setSelected(selected[order[p]]);
    }
    setUpdatesEnabled(true);
    emit model()->dataChanged(model()->index(0, 0),
                              model()->index(count - 1, qMax(0, columnCount() - 1)));
    viewport()->update();
}
