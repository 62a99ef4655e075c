#include "engines/offline_mt/runner/vocabulary.hpp"

#include <sentencepiece_processor.h>

#include "core/utf8.hpp"

namespace pln::marian {

std::expected<std::shared_ptr<const Vocabulary>, std::string> Vocabulary::load(std::string_view bytes) {
  if (bytes.size() > kMaxVocabularyBytes) return std::unexpected("The vocabulary file is larger than 16 MiB.");
  auto spm = std::make_unique<sentencepiece::SentencePieceProcessor>();
  if (!spm->LoadFromSerializedProto(bytes).ok())
    return std::unexpected("The vocabulary file is no SentencePiece model.");
  int size = spm->GetPieceSize(), eos = spm->eos_id(), unk = spm->unk_id();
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

std::vector<std::uint32_t> Vocabulary::encode(std::string_view text) const {
  std::vector<int> ids;
  if (!spm_->Encode(is_valid_utf8(text) ? std::string(text) : lossy_utf8(text), &ids).ok()) return {};
  return {ids.begin(), ids.end()};
}

std::string Vocabulary::decode(const std::vector<std::uint32_t>& ids) const {
  std::vector<int> in(ids.begin(), ids.end());
  std::string out;
  if (!spm_->Decode(in, &out).ok()) return {};
  return out;
}

}  // namespace pln::marian
