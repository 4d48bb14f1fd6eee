#pragma once

namespace wiressh::detail {

// Several lambdas as one visitor, for std::visit over a variant.
template <class... Fs>
struct Overloaded : Fs... {
    using Fs::operator()...;
};
template <class... Fs>
Overloaded(Fs...) -> Overloaded<Fs...>;

} // namespace wiressh::detail
