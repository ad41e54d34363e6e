/*
 * Keeps received lines in generations, each a three-level index (directories of pages of record
 * pointers) over a chain of text blocks, with each record a 16-byte header, optional marks and
 * then the text. One writer appends under ListLock while readers use only indexes below a
 * published count, because records never move. LineStore holds the current generation, chains
 * cleared ones through m_retiredNext for the next snapshot to free, and lets clearForCycle rewind
 * a generation no snapshot has seen. BlockReserve keeps full-size text blocks mapped and
 * pre-faulted, and the IPv6 table stores each distinct sender once per generation.
 */
#include "line_store.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <unordered_map>
#include <utility>

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

BlockReserve::BlockReserve()
{
    // With room for kKept reserved up front, give's push_back never allocates while the mutex is
    // held.
    m_blocks.reserve(kKept);
}

BlockReserve::~BlockReserve()
{
    for (void *block : m_blocks)
        unmap(block);
}

void *BlockReserve::map(bool populate)
{
    // MAP_POPULATE faults every page in now, so the thread that later writes into the block takes
    // no page faults.
    void *block = ::mmap(nullptr, kBlockBytes, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | (populate ? MAP_POPULATE : 0), -1, 0);
    return block == MAP_FAILED ? nullptr : block;
}

void BlockReserve::unmap(void *block)
{
    ::munmap(block, kBlockBytes);
}

void *BlockReserve::take()
{
    // try_to_lock means a thread that finds the mutex busy gets null at once instead of waiting;
    // append then maps a block of its own.
    std::unique_lock lock(m_mutex, std::try_to_lock);
    if (!lock || m_blocks.empty())
        return nullptr;
    void *block = m_blocks.back();
    m_blocks.pop_back();
    return block;
}

void BlockReserve::give(void *block)
{
    {
        std::unique_lock lock(m_mutex, std::try_to_lock);
        // A busy mutex or a full reserve both end in unmapping the block rather than waiting or
        // growing the vector.
        if (lock && m_blocks.size() < kKept) {
            m_blocks.push_back(block);
            return;
        }
    }
    unmap(block);
}

void BlockReserve::fill(std::size_t ready, std::size_t most)
{
    // Example: ready 4, most 2, one block ready: two blocks are mapped and given, leaving three
    // ready.
    ready = std::min(ready, kKept);
    for (std::size_t made = 0; made < most && readyCount() < ready; ++made) {
        void *block = map(true);
        if (!block)
            return;
        // give may unmap the block if the mutex is busy, so the count need not rise; `most` still
        // bounds the loop.
        give(block);
    }
}

std::size_t BlockReserve::readyCount()
{
    // Unlike take and give, this waits for the mutex.
    std::lock_guard lock(m_mutex);
    return m_blocks.size();
}

FreedBlocks::FreedBlocks(FreedBlocks &&other) noexcept
    : m_chain(std::exchange(other.m_chain, nullptr)), m_reserve(other.m_reserve)
{
}

FreedBlocks &FreedBlocks::operator=(FreedBlocks &&other) noexcept
{
    // Swapping hands this object's old chain to other, whose destructor frees it.
    std::swap(m_chain, other.m_chain);
    std::swap(m_reserve, other.m_reserve);
    return *this;
}

FreedBlocks::~FreedBlocks()
{
    if (m_chain)
        LineGeneration::freeBlocks(m_chain, m_reserve);
}

// The generation's distinct IPv6 senders. Entries never move once written, so a reader finds
// the entry of a line published under ListLock without the lock; only the writer looks
// addresses up.
struct LineGeneration::Ipv6Table {
    // 2^20 senders at 256 entries a page gives 4096 page pointers.
    static constexpr std::size_t kPageEntries = 256; // 4 KiB a page
    static constexpr std::size_t kPages = kMostIpv6Senders / kPageEntries;
    // What the writer's lookup costs per entry, about: a node of the map and its bucket.
    static constexpr std::size_t kLookupBytes = 48;

    struct Page {
        Ipv6Address entries[kPageEntries];
    };
    struct Hash {
        std::size_t operator()(const Ipv6Address &a) const noexcept
        {
            std::uint64_t high, low;
            std::memcpy(&high, a.data(), 8);
            std::memcpy(&low, a.data() + 8, 8);
            // The high half is multiplied before the XOR so that both halves spread into the hash.
            return std::hash<std::uint64_t>()(high * 0x9E3779B97F4A7C15ull ^ low);
        }
    };

    const Ipv6Address &at(std::uint32_t i) const
    {
        // Example: entry 300 is page 1, slot 44.
        return pages[i / kPageEntries]->entries[i % kPageEntries];
    }

    std::unique_ptr<Page> pages[kPages];
    std::unordered_map<Ipv6Address, std::uint32_t, Hash> positions;
    std::uint32_t size = 0;
    std::uint32_t last = 0; // the entry used last: a sender's lines tend to come in runs
};

bool LineGeneration::internIpv6(const Ipv6Address &address, std::uint32_t &position,
                                std::size_t byteLimit, bool failAllocations)
{
    // After rewind the pages still hold old addresses, so the size check keeps a stale entry from
    // matching.
    if (m_ipv6 && m_ipv6->size > 0 && m_ipv6->at(m_ipv6->last) == address) {
        position = m_ipv6->last;
        return true;
    }
    if (m_ipv6) {
        const auto found = m_ipv6->positions.find(address);
        if (found != m_ipv6->positions.end()) {
            position = m_ipv6->last = found->second;
            return true;
        }
        // The cap is the smaller of the store's setting and the table's fixed capacity.
        if (m_ipv6->size >= std::min(m_mostIpv6Senders, kMostIpv6Senders)) {
            // The line still counts more than its sender: it is kept, its sender said to be
            // unknown. (Refusing it stopped every line from new senders until a clear.)
            position = kIpv6NotKept;
            return true;
        }
    } else if (m_mostIpv6Senders == 0) {
        position = kIpv6NotKept;
        return true;
    }
    // Worked cost: the first IPv6 sender pays sizeof(Ipv6Table), a 4 KiB page and 48 lookup bytes;
    // sender 257 pays a second page and 48; the others only 48.
    const std::uint32_t next = m_ipv6 ? m_ipv6->size : 0;
    const bool needPage = !m_ipv6 || !m_ipv6->pages[next / Ipv6Table::kPageEntries];
    const std::size_t extra = (m_ipv6 ? 0 : sizeof(Ipv6Table)) +
                              (needPage ? sizeof(Ipv6Table::Page) : 0) + Ipv6Table::kLookupBytes;
    // Checked before anything is made, so a refusal leaves the table as it was.
    if (m_allocated + extra > byteLimit)
        return false;
    if (failAllocations)
        throw std::bad_alloc();
    if (!m_ipv6)
        m_ipv6 = std::make_unique<Ipv6Table>();
    auto &page = m_ipv6->pages[next / Ipv6Table::kPageEntries];
    if (!page)
        page = std::make_unique<Ipv6Table::Page>();
    m_ipv6->positions.emplace(address, next);
    page->entries[next % Ipv6Table::kPageEntries] = address;
    m_ipv6->size = next + 1;
    position = m_ipv6->last = next;
    // Counted only after every allocation above succeeded.
    m_allocated += extra;
    return true;
}

namespace
{

// Six bits hold the cut code: control bytes 0..31 and kCutAtLength 32 fit, and 63 marks no cut;
// none of them sets 0x40.
constexpr std::uint8_t kNoCutCode = 63;
constexpr std::uint8_t kGapBit = 0x80;
constexpr std::uint8_t kSeverityByte = 0x40;
constexpr std::uint8_t kMoreMarks = 0x80;
constexpr std::uint8_t kSeverityBits = 0x3F;

// Little-endian 7-bit groups, high bit meaning more follow; 300 becomes 0xAC 0x02, and a 32-bit
// value takes at most five bytes.
std::size_t putVarint(char *out, std::uint32_t value)
{
    std::size_t n = 0;
    do {
        const std::uint8_t low = value & 0x7F;
        value >>= 7;
        out[n++] = static_cast<char>(low | (value ? 0x80 : 0));
    } while (value);
    return n;
}

const char *getVarint(const char *in, std::uint32_t &value)
{
    value = 0;
    for (unsigned shift = 0;; shift += 7) {
        const std::uint8_t b = static_cast<std::uint8_t>(*in++);
        value |= std::uint32_t(b & 0x7F) << shift;
        if (!(b & 0x80))
            return in;
    }
}

bool isCut(const LineDetails &d)
{
    // Control bytes 0..31 and kCutAtLength count as cut; kNotCut (0xFF) does not.
    return d.cutAt <= kCutAtLength;
}

// The marks of a line into out (room for 12 bytes); their size, 0 for none.
std::size_t encodeMarks(const LineDetails &d, char *out)
{
    // Twelve bytes cover the worst case: severity byte, which byte, and two five-byte varints.
    const bool other = isCut(d) || d.lostBefore != 0;
    std::size_t n = 0;
    // A known severity from bits() always has 0x20 set, so it is non-zero here; Syslog Error gives
    // 0x2B, stored as 0x6B, or 0xEB when a cut or gap follows.
    if (d.severity & kSeverityBits)
        out[n++] = static_cast<char>(kSeverityByte | (d.severity & kSeverityBits) |
                                     (other ? kMoreMarks : 0));
    if (!other)
        return n;
    // Example: a line cut at LF (10) with 5 bytes after it and no gap gives 0x0A 0x05.
    out[n++] = static_cast<char>((isCut(d) ? d.cutAt : kNoCutCode) | (d.lostBefore ? kGapBit : 0));
    if (isCut(d))
        n += putVarint(out + n, d.cutBytes);
    if (d.lostBefore)
        n += putVarint(out + n, d.lostBefore);
    return n;
}

// Reads the marks at in into d; returns where the text starts.
const char *decodeMarks(const char *in, LineDetails &d)
{
    std::uint8_t which = static_cast<std::uint8_t>(*in++);
    // The severity byte is told apart by 0x40, which the which byte never carries.
    if (which & kSeverityByte) {
        d.severity = which & kSeverityBits;
        if (!(which & kMoreMarks))
            return in;
        which = static_cast<std::uint8_t>(*in++);
    }
    // Code 63 means no cut, so no cut varint follows.
    if ((which & 0x3F) != kNoCutCode) {
        d.cutAt = which & 0x3F;
        in = getVarint(in, d.cutBytes);
    }
    if (which & kGapBit)
        in = getVarint(in, d.lostBefore);
    return in;
}

} // namespace

LineGeneration::LineGeneration(std::shared_ptr<BlockReserve> reserve)
    : m_reserve(std::move(reserve))
{
}

LineGeneration::~LineGeneration()
{
    for (Dir *dir : m_dirs) {
        if (!dir)
            continue;
        for (Page *page : dir->pages)
            delete page;
        delete dir;
    }
    freeBlocks(m_first, m_reserve.get());
    // A long chain of retired generations is released one by one, not recursively.
    std::shared_ptr<LineGeneration> next = std::move(m_retiredNext);
    // Each step drops a generation only this chain holds, without recursing; it stops at one a
    // snapshot still shares.
    while (next && next.use_count() == 1)
        next = std::move(next->m_retiredNext);
}

void LineGeneration::freeBlocks(LineBlock *chain, BlockReserve *reserve)
{
    while (chain) {
        LineBlock *next = chain->next;
        // Only mapped blocks have capacity kLargestBlock: need stays far below it, and every
        // smaller block came from operator new.
        if (chain->capacity == kLargestBlock) {
            if (reserve)
                reserve->give(chain);
            else
                BlockReserve::unmap(chain);
        } else {
            ::operator delete(chain);
        }
        chain = next;
    }
}

bool LineGeneration::append(std::string_view line, const LineDetails &details,
                            std::size_t byteLimit)
{
    return append(line, details, byteLimit, false);
}

bool LineGeneration::append(std::string_view line, const LineDetails &details,
                            std::size_t byteLimit, bool failAllocations)
{
    const std::size_t i = m_size;
    // 1024 lines a page, 1024 pages a directory, 512 directories: 536,870,912 lines at most.
    const std::size_t dirIndex = i / (kPageLines * kDirPages);
    if (dirIndex >= kTopDirs || line.size() > kLongestLine)
        return false;
    std::uint32_t address = details.address;
    std::uint16_t length = static_cast<std::uint16_t>(line.size());
    char marks[13];
    const std::size_t markBytes = encodeMarks(details, marks);
    if (markBytes)
        length |= kMarkedFlag;
    if (details.ipv6) {
        // Interned before the space check so that address holds the position the record stores.
        if (!internIpv6(details.address6, address, byteLimit, failAllocations))
            return false;
        length |= kIpv6Flag;
    }
    const bool senderNotKept = details.ipv6 && address == kIpv6NotKept;
    const std::size_t pageIndex = i / kPageLines % kDirPages;
    const std::size_t need = kHeader + markBytes + line.size();

    // What is missing, and what it costs, before anything is allocated.
    const bool needDir = !m_dirs[dirIndex];
    const bool needPage = needDir || !m_dirs[dirIndex]->pages[pageIndex];
    LineBlock *target = m_fill;
    std::size_t capacity = 0;
    // Reuse order: room left in the fill block, then the next kept block if it is large enough,
    // else a new block doubling the last (4096, 8192, …) up to kLargestBlock but never below need.
    if (!target || target->capacity - target->used < need) {
        LineBlock *kept = target ? target->next : nullptr;
        if (kept && kept->capacity >= need) {
            target = kept;
        } else {
            target = nullptr;
            capacity = m_fill ? m_fill->capacity * 2 : kFirstBlock;
            capacity = std::max(std::min(capacity, kLargestBlock), need);
        }
    }
    // Reused blocks cost nothing: their bytes stayed in m_allocated through rewind.
    const std::size_t extra = (needDir ? sizeof(Dir) : 0) + (needPage ? sizeof(Page) : 0) +
                              (target ? 0 : sizeof(LineBlock) + capacity);
    if (extra > 0) {
        // The second test catches wraparound when byteLimit is near kNoLimit.
        if (m_allocated + extra > byteLimit || m_allocated + extra < m_allocated)
            return false;
        if (failAllocations)
            throw std::bad_alloc();
    }

    // Allocate everything first, so that a failure leaves the generation unchanged.
    Dir *newDir = nullptr;
    Page *newPage = nullptr;
    try {
        if (needDir)
            newDir = new Dir;
        if (needPage)
            newPage = new Page;
        if (!target) {
            void *memory = nullptr;
            if (capacity == kLargestBlock) {
                memory = m_reserve ? m_reserve->take() : nullptr;
                if (!memory)
                    memory = BlockReserve::map(false);
                if (!memory)
                    throw std::bad_alloc();
            } else {
                memory = ::operator new(sizeof(LineBlock) + capacity);
            }
            // Linked in after the block being filled, before any kept for reuse.
            target = new (memory) LineBlock{m_fill ? m_fill->next : nullptr, capacity, 0};
        } else if (target != m_fill) {
            target->used = 0; // a kept block, reused from its start
        }
    } catch (...) {
        delete newDir;
        delete newPage;
        throw;
    }
    // Committed only after every allocation succeeded.
    if (newDir)
        m_dirs[dirIndex] = newDir;
    if (newPage)
        m_dirs[dirIndex]->pages[pageIndex] = newPage;
    if (target != m_fill) {
        if (!m_fill)
            m_first = target;
        else
            m_fill->next = target;
        m_fill = target;
    }
    m_allocated += extra;

    char *rec = m_fill->data() + m_fill->used;
    // Records lie back to back at any offset, so fields are copied with memcpy, never read through
    // typed pointers.
    std::memcpy(rec, &details.arrivalMs, 8);
    std::memcpy(rec + 8, &address, 4);
    std::memcpy(rec + 12, &details.port, 2);
    std::memcpy(rec + 14, &length, 2);
    std::memcpy(rec + kHeader, marks, markBytes);
    std::memcpy(rec + kHeader + markBytes, line.data(), line.size());
    m_fill->used += need;
    // The slot is filled before the count grows; readers see the new count only once it is
    // published under ListLock.
    m_dirs[dirIndex]->pages[pageIndex]->records[i % kPageLines] = rec;
    ++m_size;
    if (senderNotKept)
        ++m_sendersNotKept;
    return true;
}

LineBlock *LineGeneration::rewind()
{
    m_size = 0;
    m_sendersNotKept = 0;
    if (!m_fill)
        return nullptr;
    // Blocks after the fill block held none of the dropped lines; they are detached and their
    // bytes uncounted, while m_first through m_fill carry the next lines.
    LineBlock *surplus = m_fill->next;
    m_fill->next = nullptr;
    for (LineBlock *b = surplus; b; b = b->next)
        m_allocated -= sizeof(LineBlock) + b->capacity;
    m_fill = m_first;
    m_fill->used = 0;
    if (m_ipv6) {
        // Its pages stay for the next senders; the lookup starts empty.
        m_allocated -= m_ipv6->size * Ipv6Table::kLookupBytes;
        m_ipv6->positions.clear();
        m_ipv6->size = 0;
        m_ipv6->last = 0;
    }
    return surplus;
}

const char *LineGeneration::record(std::size_t i) const
{
    // No bounds check: i must be below the published count.
    return m_dirs[i / (kPageLines * kDirPages)]
        ->pages[i / kPageLines % kDirPages]
        ->records[i % kPageLines];
}

std::string_view LineGeneration::text(std::size_t i) const
{
    const char *rec = record(i);
    std::uint16_t length;
    std::memcpy(&length, rec + 14, 2);
    const char *start = rec + kHeader;
    if (length & kMarkedFlag) {
        LineDetails unused;
        // The marks' length is known only by decoding them, so they are decoded into a throwaway.
        start = decodeMarks(start, unused);
    }
    return {start, static_cast<std::size_t>(length & kLengthBits)};
}

LineDetails LineGeneration::details(std::size_t i) const
{
    const char *rec = record(i);
    LineDetails d;
    std::memcpy(&d.arrivalMs, rec, 8);
    std::memcpy(&d.address, rec + 8, 4);
    std::memcpy(&d.port, rec + 12, 2);
    std::uint16_t length;
    std::memcpy(&length, rec + 14, 2);
    if (length & kIpv6Flag) {
        d.ipv6 = true;
        if (d.address == kIpv6NotKept)
            d.ipv6NotKept = true;
        else
            d.address6 = m_ipv6->at(d.address);
        // For an IPv6 record the address field was the table position, which means nothing to
        // callers.
        d.address = 0;
    }
    if (length & kMarkedFlag)
        decodeMarks(rec + kHeader, d);
    return d;
}

bool LineStore::append(std::string_view line, const LineDetails &details)
{
    if (!m_current) {
        if (m_failAllocations)
            throw std::bad_alloc();
        // The generation is made on the first append.
        m_current = std::make_shared<LineGeneration>(m_reserve);
        m_current->m_mostIpv6Senders = m_mostIpv6Senders;
    }
    // When retired generations alone exceed the limit the budget is 0, yet appends that fit in
    // existing blocks still succeed, as append checks only new memory.
    const std::size_t budget = m_byteLimit > m_retiredBytes ? m_byteLimit - m_retiredBytes : 0;
    const std::size_t notKept = m_current->sendersNotKept();
    bool stored;
    if (m_lostAfter == 0) {
        stored = m_current->append(line, details, budget, m_failAllocations);
    } else {
        LineDetails marked = details;
        marked.lostBefore = static_cast<std::uint32_t>(
            std::min<std::uint64_t>(m_lostAfter, std::numeric_limits<std::uint32_t>::max()));
        stored = m_current->append(line, marked, budget, m_failAllocations);
        if (stored)
            m_lostAfter = 0; // the line carries the gap before it now
    }
    // The generation's counter restarts at rewind; only its growth during this append is added.
    m_sendersNotKept += m_current->sendersNotKept() - notKept;
    return stored;
}

void LineStore::clear()
{
    ++m_clears;
    m_lostAfter = 0; // a gap goes with the lines around it
    if (!m_current)
        return;
    // The GUI thread may still read the old lines: hand them over instead of freeing them
    // here, under the lock.
    m_retiredBytes += m_current->allocatedBytes();
    // Prepended: the newest retired generation heads the chain.
    m_current->m_retiredNext = std::move(m_retired);
    m_retired = std::move(m_current);
    // Only a store that nobody takes snapshots of gathers more than a few: let the oldest go.
    if (++m_retiredCount > 64) {
        // Drops every retired generation, the one just cleared included, here under the lock.
        m_retired.reset();
        m_retiredCount = 0;
        m_retiredBytes = 0;
    }
}

FreedBlocks LineStore::clearForCycle()
{
    FreedBlocks freed;
    // No snapshot has handed it out, so no reader holds it and it can be rewound in place.
    if (m_current && !m_current->m_published) {
        ++m_clears;
        freed.m_reserve = m_reserve.get();
        freed.m_chain = m_current->rewind();
    } else {
        // clear() zeroes m_lostAfter; it is restored so the cycle's clear keeps the gap.
        const std::uint64_t lost = m_lostAfter; // for the line that starts the new cycle
        clear();
        m_lostAfter = lost;
    }
    return freed;
}

LineStore::Snapshot LineStore::snapshot()
{
    Snapshot s;
    s.lines = m_current;
    s.count = count();
    s.clears = m_clears;
    s.lostAfter = m_lostAfter;
    s.retired = std::move(m_retired);
    s.retiredBytes = m_retiredBytes;
    m_retiredCount = 0;
    m_retiredBytes = 0;
    // Published generations are never rewound: the reader may keep them past the lock.
    if (m_current)
        m_current->m_published = true;
    return s;
}

std::size_t LineStore::heldBytes() const
{
    return (m_current ? m_current->allocatedBytes() : 0) + m_retiredBytes;
}

std::size_t defaultHeldBytesLimit()
{
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    // Half the physical memory, e.g. 8 GiB of a 16 GiB machine; 1 GiB when sysconf fails.
    std::size_t limit = pages > 0 && pageSize > 0 ? std::size_t(pages) / 2 * std::size_t(pageSize)
                                                  : std::size_t(1) << 30;
    rlimit space{};
    if (::getrlimit(RLIMIT_AS, &space) == 0 && space.rlim_cur != RLIM_INFINITY) {
        // The process's size now, from the first field of /proc/self/statm, in pages.
        unsigned long used = 0;
        if (std::FILE *statm = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(statm, "%lu", &used) != 1)
                used = 0;
            std::fclose(statm);
        }
        const std::size_t usedBytes = used * std::size_t(pageSize > 0 ? pageSize : 4096);
        const std::size_t cap = std::size_t(space.rlim_cur);
        // Example: a 4 GiB address-space limit with 1 GiB in use gives 1.5 GiB; a process already
        // past its limit gets 0.
        limit = std::min(limit, cap > usedBytes ? (cap - usedBytes) / 2 : 0);
    }
    return limit;
}
