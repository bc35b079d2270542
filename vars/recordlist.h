// An ordered list of separately allocated records owned by the list: every
// entry is a copy made on append and destroyed on removal. Entries keep their
// address while queued, so a host may hold a pointer to the head.
#ifndef FX_VARS_RECORDLIST_H
#define FX_VARS_RECORDLIST_H

#include <QList>
#include <algorithm>

namespace fx {

template <typename T>
class RecordList {
public:
    RecordList() = default;
    RecordList(const RecordList &) = delete;
    RecordList &operator=(const RecordList &) = delete;
    ~RecordList() { clear(); }

    bool isEmpty() const { return entries.isEmpty(); }
    int size() const { return entries.size(); }
    T &head() { return *entries.first(); }
    const T &head() const { return *entries.first(); }
    T &at(int i) { return *entries.at(i); }
    const T &at(int i) const { return *entries.at(i); }

    void append(const T &record) { entries.append(new T(record)); }
    void removeHead() { delete entries.takeFirst(); }
    // Moves the head to the end; nothing is copied or destroyed.
    void rotateHead() { entries.append(entries.takeFirst()); }
    void clear()
    {
        qDeleteAll(entries);
        entries.clear();
    }

    template <typename Pred>
    bool any(int from, Pred pred) const
    {
        return std::any_of(entries.begin() + from, entries.end(),
                           [&](const T *r) { return pred(*r); });
    }

private:
    QList<T *> entries;
};

}  // namespace fx

#endif
