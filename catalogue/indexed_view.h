// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers

// A read-only sequence whose element i is made or looked up when asked for: the rows' paths,
// property lists, validity periods and records are each held once, compactly, and shown as
// sequences through this one view.
#pragma once

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <type_traits>
#include <utility>
#include <vector>

// `At` is called with an index below `size` and gives the element (a value, or a reference to
// one the source holds). The view holds `At` by value: it stays valid as long as what `At` reads.
template <typename At> class IndexedView {
public:
    using reference = std::invoke_result_t<const At&, std::size_t>;
    using value_type = std::remove_cvref_t<reference>;

    IndexedView(std::size_t size, At at) : m_size(size), m_at(std::move(at)) {}

    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    reference operator[](std::size_t index) const { return m_at(index); }
    reference front() const { return m_at(0); }
    reference back() const { return m_at(m_size - 1); }

    class const_iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = IndexedView::value_type;
        using reference = IndexedView::reference;
        using pointer = void;
        using difference_type = std::ptrdiff_t;

        const_iterator() = default;
        const_iterator(const IndexedView* view, std::size_t index) : m_view(view), m_index(index) {}
        reference operator*() const { return (*m_view)[m_index]; }
        const_iterator& operator++() {
            ++m_index;
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator before = *this;
            ++m_index;
            return before;
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b) {
            return a.m_index == b.m_index;
        }
        friend difference_type operator-(const const_iterator& a, const const_iterator& b) {
            return static_cast<difference_type>(a.m_index) -
                   static_cast<difference_type>(b.m_index);
        }

    private:
        const IndexedView* m_view = nullptr;
        std::size_t m_index = 0;
    };
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, m_size}; }

    operator std::vector<value_type>() const {
        std::vector<value_type> all;
        all.reserve(m_size);
        for (std::size_t i = 0; i < m_size; ++i)
            all.push_back(m_at(i));
        return all;
    }
    friend bool operator==(const IndexedView& a, const std::vector<value_type>& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }
    friend bool operator==(const IndexedView& a, const IndexedView& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

private:
    std::size_t m_size;
    At m_at;
};
