#pragma once
// A first-in-first-out sequence of values of any type: the request and the response of a telegram function,
// and the fields of a table row. The producer appends in an agreed order; the consumer takes the values in
// the same order, naming each one's type. Taking a value of another type than the one stored, or taking from
// an empty stream, throws boost::bad_any_cast.

#include <boost/any.hpp>

#include <cstddef>
#include <deque>
#include <utility>

namespace utility {

class CStream {
public:
    template <class T> CStream& operator<<(T value) {
        values.emplace_back(std::move(value));
        return *this;
    }
    template <class T> CStream& operator>>(T& value) {
        value = Take<T>();
        return *this;
    }

    // Removes the front value and returns it as a T.
    template <class T> T Take() {
        T* front = values.empty() ? nullptr : boost::any_cast<T>(&values.front());
        if (!front)
            throw boost::bad_any_cast();
        T value = std::move(*front);
        values.pop_front();
        return value;
    }

    bool IsEmpty() const { return values.empty(); }
    std::size_t Size() const { return values.size(); }
    void Clear() { values.clear(); }

    // Shared with the companion modules, which build streams themselves.
    std::deque<boost::any> values;
};

} // namespace utility
