#pragma once
// The number rules of Calc::Token, inline for the evaluator's hot path.

#include <cmath>
#include <cstdint>

#include "vars/Token.h"

namespace Calc {

// The type and number that Token(type, number) gives: an INTEGER keeps its number truncated
// toward zero, or becomes a FLOAT when the number is not finite or its whole part does not fit
// 32 bits. Reused tokens take a result through it without building a token.
inline void ApplyNumberRules(TokenType& type, double& number) {
    if (type != TokenType::INTEGER) return;
    if (std::isfinite(number)) {
        const double whole = std::trunc(number);
        if (whole >= -2147483648.0 && whole <= 2147483647.0) {
            number = static_cast<double>(static_cast<std::int32_t>(whole));
            return;
        }
        number = whole;
    }
    // A whole number beyond 32 bits cannot be an INTEGER; keep its value as a FLOAT rather
    // than wrap it to some unrelated integer.
    type = TokenType::FLOAT;
}

} // namespace Calc
