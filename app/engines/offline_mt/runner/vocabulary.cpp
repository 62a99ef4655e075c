/*
 * Turns text into piece ids and back through a C-style text library that text_library may fail to
 * provide. load is the one way to get an object: it checks the bytes, then fixes the size and the
 * two special ids, and hands out a shared const vocabulary. encode and decode let the library
 * write into a local container through a callback.
 */
#include "engines/offline_mt/runner/vocabulary.hpp"

#include "core/utf8.hpp"
#include "engines/offline_mt/runner/text_library.hpp"

namespace pln::marian {

std::expected<std::shared_ptr<const Vocabulary>, std::string> Vocabulary::load(std::string_view bytes) {
  if (bytes.size() > kMaxVocabularyBytes) return std::unexpected("The vocabulary file is larger than 16 MiB.");
  const TextLibrary* text = text_library();
  if (!text) return std::unexpected(kNoTextLibrary);
  std::unique_ptr<PlnVocabulary, Free> spm(text->vocabulary_load(bytes.data(), bytes.size()));
  if (!spm) return std::unexpected("The vocabulary file is no SentencePiece model.");
  int size = 0, eos = 0, unk = 0;
  text->vocabulary_facts(spm.get(), &size, &eos, &unk);
  // Both ids must exist and differ, so a table of fewer than two pieces cannot pass; size 2 with
  // eos 0 and unk 1 is accepted.
  if (size < 2 || eos < 0 || unk < 0 || eos == unk)
    return std::unexpected("The vocabulary has no separate end-of-sentence and unknown pieces.");
  std::shared_ptr<Vocabulary> v(new Vocabulary());
  v->spm_ = std::move(spm);
  v->size_ = std::size_t(size);
  v->eos_ = std::uint32_t(eos);
  v->unk_ = std::uint32_t(unk);
  return v;
}

Vocabulary::~Vocabulary() = default;

// Only a loaded vocabulary holds one, so the library is open.
void Vocabulary::Free::operator()(PlnVocabulary* v) const { text_library()->vocabulary_free(v); }

std::vector<std::uint32_t> Vocabulary::encode(std::string_view text) const {
  const std::string valid = is_valid_utf8(text) ? std::string(text) : lossy_utf8(text);
  std::vector<std::uint32_t> out;
  text_library()->vocabulary_encode(
      spm_.get(), valid.data(), valid.size(),
      [](void* context, const int* ids, std::size_t count) {
        // assign replaces what was there, and with no call the result stays empty.
        static_cast<std::vector<std::uint32_t>*>(context)->assign(ids, ids + count);
      },
      &out);
  return out;
}

std::string Vocabulary::decode(const std::vector<std::uint32_t>& ids) const {
  std::vector<int> in(ids.begin(), ids.end());
  std::string out;
  text_library()->vocabulary_decode(
      spm_.get(), in.data(), in.size(),
      [](void* context, const char* text, std::size_t size) { static_cast<std::string*>(context)->assign(text, size); },
      &out);
  return out;
}

}  // namespace pln::marian
