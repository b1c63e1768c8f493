#include "dedup/finder.h"

namespace quibra::dedup {
namespace {

// Polynomial hash of min_match bytes, b0 * B^31 + ... + b31, modulo 2^64,
// which rolls by one byte in a multiplication and two additions.
constexpr uint64_t hash_base = 0x100000001B3;
constexpr uint64_t power(uint64_t base, unsigned exponent) {
  uint64_t result = 1;
  for (unsigned i = 0; i < exponent; ++i) result *= base;
  return result;
}
constexpr uint64_t outgoing_weight = power(hash_base, min_match - 1);

// The polynomial's low bits depend only on the bytes' low bits; this spreads
// every byte over the bits that pick the sample and the table slot.
uint64_t mixed(uint64_t hash) { return (hash ^ (hash >> 31)) * 0x9E3779B97F4A7C15; }

constexpr unsigned sample_bits = 3;  // one position in 8 is sampled
bool sampled(uint64_t mix) { return ((mix >> 16) & ((1u << sample_bits) - 1)) == 0; }

constexpr unsigned initial_table_bits = 16;
constexpr unsigned max_table_bits = 24;

uint64_t hash_at(const History& history, uint64_t offset) {
  uint64_t hash = 0;
  for (uint32_t i = 0; i < min_match; ++i) hash = hash * hash_base + static_cast<uint8_t>(history.at(offset + i));
  return hash;
}

}  // namespace

Finder::Finder(uint64_t max_block)
    : history_(window_size + max_block), table_(size_t{1} << initial_table_bits), table_bits_(initial_table_bits) {}

void Finder::insert(uint64_t mix, uint64_t position) {
  table_[mix >> (64 - table_bits_)] = static_cast<uint32_t>(position + 1);
  if (++inserted_ > table_.size() && table_bits_ < max_table_bits) grow();
}

void Finder::grow() {
  std::vector<uint32_t> old(size_t{2} << table_bits_);
  old.swap(table_);
  ++table_bits_;
  const uint64_t now = history_.size();
  for (const uint32_t entry : old) {
    if (entry == 0) continue;
    // The sample's position + 1 is `entry` modulo 2^32 and no later than now.
    const uint64_t back = static_cast<uint32_t>(static_cast<uint32_t>(now) - entry);
    if (back >= now) continue;
    const uint64_t position = now - back - 1;
    if (position < history_.first() || now - position > window_size || position + min_match > now) continue;
    table_[mixed(hash_at(history_, position)) >> (64 - table_bits_)] = entry;
  }
}

uint64_t Finder::match_length(uint64_t at, uint64_t source) const {
  const uint64_t end = history_.size();
  uint64_t length = 0;
  while (at + length < end && history_.at(source + length) == history_.at(at + length)) ++length;
  return length;
}

Block Finder::take(std::string_view block, uint32_t min_length, uint32_t min_in_block) {
  const uint64_t start = history_.size();
  history_.append(block);
  const uint64_t end = history_.size();
  Block out;
  uint64_t covered = start;  // the text before this is in `out`
  // The end of the last repeat found too short to take: positions inside it
  // would find the same repeat again, and verifying each would cost its
  // length each time.
  uint64_t passed = start;
  const auto add_reference = [&](uint64_t at, uint64_t distance, uint64_t length) {
    out.literals.append(block.substr(covered - start, at - covered));
    out.references.push_back({static_cast<uint32_t>(at - start), distance, static_cast<uint32_t>(length)});
    covered = at + length;
  };

  if (carry_distance_ != 0) {
    const uint64_t length = match_length(start, start - carry_distance_);
    if (length >= min_length) add_reference(start, carry_distance_, length);
    carry_distance_ = 0;
  }

  // Windows start up to min_match - 1 bytes before the block (they needed its
  // first bytes); those are only sampled, as references stay in their block.
  if (next_window_ + min_match <= end) {
    uint64_t position = next_window_;
    uint64_t hash = hash_at(history_, position);
    while (true) {
      const uint64_t mix = mixed(hash);
      if (sampled(mix)) {
        const uint32_t entry = table_[mix >> (64 - table_bits_)];
        const uint64_t distance = static_cast<uint32_t>(static_cast<uint32_t>(position + 1) - entry);
        if (position >= covered && position >= passed && entry != 0 && distance >= 1 && distance <= window_size &&
            distance <= position - history_.first()) {
          const uint64_t source = position - distance;
          const uint64_t forward = match_length(position, source);
          if (forward >= min_match) {
            uint64_t back = 0;
            while (position - back > covered && source - back > history_.first() &&
                   history_.at(position - back - 1) == history_.at(source - back - 1))
              ++back;
            const uint64_t at = position - back;
            if (forward + back >= (distance > at - start ? min_length : min_in_block))
              add_reference(at, distance, forward + back);
            else
              passed = position + forward;
          }
        }
        insert(mix, position);
      }
      if (position + min_match == end) break;
      hash = (hash - outgoing_weight * static_cast<uint8_t>(history_.at(position))) * hash_base +
             static_cast<uint8_t>(history_.at(position + min_match));
      ++position;
    }
    next_window_ = position + 1;
  }

  out.literals.append(block.substr(covered - start));
  if (!out.references.empty() && covered == end) carry_distance_ = out.references.back().distance;
  return out;
}

}  // namespace quibra::dedup
