#include "shell/errors.h"

namespace kirruvat::shell {

std::string EInOutError::MessageFor(int code) {
  switch (code) {
    case 2: return "ファイルが見つかりません";
    case 3: return "不正なファイル名です";
    case 4: return "オープンしたファイルが多すぎます";
    case 5: return "ファイルへのアクセスが拒否されました";
    case 100: return "ファイルの末尾以降を読み込みました";
    case 101: return "ディスクがいっぱいです";
    case 106: return "入力値が数値ではありません";
    default: {
      std::string message = "I/O エラー (";
      message += std::to_string(code);
      message += ')';
      return message;
    }
  }
}

EInOutError::EInOutError(int code) : Exception(MessageFor(code)), Code(code) {}

std::string ErrorBoxText(const std::string& message) {
  // Compared as bytes, as the game has always compared 8-bit characters: a
  // message ending in a letter, a digit or a multi-byte character gets the
  // full stop; one ending in ")" or "." does not.
  if (!message.empty() && static_cast<unsigned char>(message.back()) > static_cast<unsigned char>('.')) {
    return message + ".";
  }
  return message;
}

}  // namespace kirruvat::shell
