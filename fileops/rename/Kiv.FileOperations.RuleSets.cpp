#include "Kiv.FileOperations.RuleSets.h"

#include "Kiv.Files.h"
#include "Kiv.GlobalOptions.h"
#include "Kiv.XMLUtils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kiv {

void TRuleConfigurationWrapper::DeclareProperties(TRttiClassBuilder<TRuleConfigurationWrapper>& c) {
  c.Property("RenamingConfigurations", &TRuleConfigurationWrapper::fRenamingConfigurations);
}

KIV_REGISTER_CLASS(TRuleConfigurationWrapper, void);

std::string TRuleSetFile::RuleSetToXml(const TRenamingConfigurations& pConfigurations) {
  auto wrapper = Make<TRuleConfigurationWrapper>(pConfigurations);
  return TKivGlobalOptions::WriteObjectPropertyToXMLString(wrapper.Get(), "RenamingConfigurations");
}

TRenamingConfigurations TRuleSetFile::RuleSetFromXml(const std::string& pText) {
  if (pText.size() > MaxFileSize)
    throw EInvalidArgumentValue(Format("The rule set is larger than %d bytes.", {static_cast<uint64_t>(MaxFileSize)}));
  // The serializer is lenient; what it reads must first pass the strict parser: no document
  // type (so no entities of its own), nothing from the network.
  Ref<TXMLDocument> document = Make<TXMLDocument>();
  std::string error;
  if (!document->LoadFromText(pText, error)) throw EInvalidArgumentValue("The rule set cannot be read: " + error);
  auto wrapper = Make<TRuleConfigurationWrapper>();
  if (!TKivGlobalOptions::ReadObjectPropertyFromXMLString(wrapper.Get(), "RenamingConfigurations", pText)) return {};
  return wrapper->fRenamingConfigurations;
}

void TRuleSetFile::Save(const std::string& pFileName, const TRenamingConfigurations& pConfigurations) {
  TOutputFile file(pFileName);
  try {
    file.Write(RuleSetToXml(pConfigurations));
    file.Commit();
  } catch (...) {
    file.Discard();
    throw;
  }
}

TRenamingConfigurations TRuleSetFile::Load(const std::string& pFileName) {
  int fd = open(pFileName.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw EOSError::FromErrno(errno, pFileName);
  struct stat status {};
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    int error = errno ? errno : EINVAL;
    close(fd);
    throw EOSError::FromErrno(S_ISDIR(status.st_mode) ? EISDIR : error, pFileName);
  }
  std::string text;
  char buffer[65536];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int error = errno;
      close(fd);
      throw EOSError::FromErrno(error, pFileName);
    }
    if (n == 0) break;
    text.append(buffer, static_cast<size_t>(n));
    if (text.size() > MaxFileSize) break;
  }
  close(fd);
  return RuleSetFromXml(text);
}

} // namespace kiv
