// A SentencePiece vocabulary: text to piece ids and back.
#pragma once
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct PlnVocabulary;

namespace pln::marian {

inline constexpr std::size_t kMaxVocabularyBytes = 16u << 20;

class Vocabulary {
 public:
  static std::expected<std::shared_ptr<const Vocabulary>, std::string> load(std::string_view bytes);
  ~Vocabulary();

  // Pieces of the text (invalid UTF-8 replaced), without the end-of-sentence id.
  std::vector<std::uint32_t> encode(std::string_view text) const;
  std::string decode(const std::vector<std::uint32_t>& ids) const;
  std::size_t size() const { return size_; }
  std::uint32_t eos() const { return eos_; }
  std::uint32_t unk() const { return unk_; }

 private:
  Vocabulary() = default;
  struct Free {
    void operator()(PlnVocabulary* v) const;
  };
  std::unique_ptr<PlnVocabulary, Free> spm_;
  std::size_t size_ = 0;
  std::uint32_t eos_ = 0, unk_ = 0;
};

}  // namespace pln::marian
