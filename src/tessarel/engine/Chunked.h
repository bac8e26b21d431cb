#pragma once
// TChunked: a sequence that grows in chunks, for what a layout holds per run. Growing it
// never holds old and new storage at once (a vector that doubles holds three times what
// it ends with), an empty one holds nothing, and a copy is as small as what it holds.
// The first chunk grows as a vector does, so a small layout takes one allocation; every
// further chunk is made at its full size.

#include <cstddef>
#include <iterator>
#include <utility>
#include <vector>

namespace tessarel {

template <typename T> class TChunked {
public:
    static constexpr std::size_t kShift = 10;
    static constexpr std::size_t kChunk = std::size_t{1} << kShift;

    std::size_t size() const { return FSize; }
    bool empty() const { return FSize == 0; }

    T& operator[](std::size_t i) { return FChunks[i >> kShift][i & (kChunk - 1)]; }
    const T& operator[](std::size_t i) const { return FChunks[i >> kShift][i & (kChunk - 1)]; }
    T& back() { return (*this)[FSize - 1]; }
    const T& back() const { return (*this)[FSize - 1]; }

    void push_back(const T& value)
    {
        Next().push_back(value);
        ++FSize;
    }
    template <typename... TArgs> T& emplace_back(TArgs&&... args)
    {
        std::vector<T>& chunk = Next();
        chunk.emplace_back(std::forward<TArgs>(args)...);
        ++FSize;
        return chunk.back();
    }
    void pop_back()
    {
        FChunks.back().pop_back();
        --FSize;
        if (FChunks.back().empty() && FChunks.size() > 1)
            FChunks.pop_back();
    }

    // Empties it; the first chunk's storage is kept for the next pass.
    void clear()
    {
        if (FChunks.size() > 1)
            FChunks.resize(1);
        if (!FChunks.empty())
            FChunks.front().clear();
        FSize = 0;
    }

    // The heap it holds.
    std::size_t Bytes() const
    {
        std::size_t bytes = FChunks.capacity() * sizeof(std::vector<T>);
        for (const std::vector<T>& chunk : FChunks)
            bytes += chunk.capacity() * sizeof(T);
        return bytes;
    }

    template <typename TOwner, typename TValue> class TIterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using pointer = TValue*;
        using reference = TValue&;
        TIterator(TOwner* owner, std::size_t at) : FOwner(owner), FAt(at) {}
        TValue& operator*() const { return (*FOwner)[FAt]; }
        TValue* operator->() const { return &(*FOwner)[FAt]; }
        TIterator& operator++()
        {
            ++FAt;
            return *this;
        }
        TIterator operator++(int)
        {
            TIterator before = *this;
            ++FAt;
            return before;
        }
        bool operator==(const TIterator& other) const { return FAt == other.FAt; }
        bool operator!=(const TIterator& other) const { return FAt != other.FAt; }

    private:
        TOwner* FOwner;
        std::size_t FAt;
    };
    using iterator = TIterator<TChunked, T>;
    using const_iterator = TIterator<const TChunked, const T>;
    iterator begin() { return {this, 0}; }
    iterator end() { return {this, FSize}; }
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, FSize}; }

private:
    std::vector<T>& Next()
    {
        const std::size_t chunk = FSize >> kShift;
        if (chunk == FChunks.size()) {
            FChunks.emplace_back();
            if (chunk > 0)
                FChunks.back().reserve(kChunk);
        }
        return FChunks[chunk];
    }

    std::vector<std::vector<T>> FChunks;
    std::size_t FSize = 0;
};

} // namespace tessarel
