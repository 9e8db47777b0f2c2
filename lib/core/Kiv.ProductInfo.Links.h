// The product's support addresses: its knowledge base (one address for German user interfaces,
// one for all others) and the article number that knowledge-base searches are made for.
#pragma once

#include <cstdint>
#include <string>

namespace kiv {

// The knowledge-base address for the current user-interface language.
std::string KivKnowledgeBaseURL();
void SetKivKnowledgeBaseURLs(std::string pGerman, std::string pOther);

// The product's article number; 0 until start-up sets it from the program's version information.
int32_t GetArticleNumber();
void SetArticleNumber(int32_t pNumber);

} // namespace kiv
