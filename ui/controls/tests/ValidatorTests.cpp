#include "ui/controls/Kiv.Validators.h"

#include <gtest/gtest.h>

#include <functional>

using namespace kiv;

namespace {

using TFactory = std::function<Ref<IValueValidator<std::string>>(const TValidatorOptions&)>;

template <class T>
TFactory Factory() {
  return [](const TValidatorOptions& o) { return Ref<IValueValidator<std::string>>(Make<T>(o)); };
}

TValidatorOptions Options(bool pNotEmpty = true) {
  TValidatorOptions o;
  o.NotEmpty = pNotEmpty;
  o.DefaultErrorMessage = "invalid";
  o.NotEmptyErrorMessage = "empty";
  return o;
}

struct TCase {
  const char* Name;
  TFactory Create;
  const char* Value;
  bool Valid;
};

} // namespace

TEST(Validators, ElementRulesOfEachValidator) {
  const TCase cases[] = {
      {"ipv4", Factory<TIPV4Validator>(), "192.168.1.1", true},
      {"ipv4", Factory<TIPV4Validator>(), "192.168.1.256", false},
      {"ipv4", Factory<TIPV4Validator>(), "192.168.1", false},
      {"ipv4", Factory<TIPV4Validator>(), "1.2.3.04", true},
      {"ipv4", Factory<TIPV4Validator>(), " 10.0.0.1 ", true},
      {"ipv6", Factory<TIPV6Validator>(), "::1", true},
      {"ipv6", Factory<TIPV6Validator>(), "fe80::1%12", true},
      {"ipv6", Factory<TIPV6Validator>(), "2001:db8::192.168.0.1", true},
      {"ipv6", Factory<TIPV6Validator>(), "fe80", false},
      {"ipv6", Factory<TIPV6Validator>(), "1:2:3:4:5:6:7:8:9", false},
      {"host", Factory<TServerNameValidator>(), "server.example", true},
      {"host", Factory<TServerNameValidator>(), "db1", true},
      {"host", Factory<TServerNameValidator>(), "db", false},
      {"host", Factory<TServerNameValidator>(), "server.example.", false},
      {"host", Factory<TServerNameValidator>(), "my server", false},
      {"host or ip", Factory<TServerNameOrIpAddressValidator>(), "db1", true},
      {"host or ip", Factory<TServerNameOrIpAddressValidator>(), "10.1.2.3", true},
      {"host or ip", Factory<TServerNameOrIpAddressValidator>(), "::1", true},
      {"host or ip", Factory<TServerNameOrIpAddressValidator>(), "a b", false},
      {"url", Factory<TUrlValidator>(), "https://example.com", true},
      {"url", Factory<TUrlValidator>(), "ab:c", true},
      {"url", Factory<TUrlValidator>(), "a:c/x", false},
      {"url", Factory<TUrlValidator>(), "C:\\temp", false},
      {"url", Factory<TUrlValidator>(), "\\\\server\\share", false},
      {"url", Factory<TUrlValidator>(), "file:\\\\server\\share", true},
      {"url", Factory<TUrlValidator>(), "ab:", false},
      {"url", Factory<TUrlValidator>(), "http: //x", false},
      {"url", Factory<TUrlValidator>(), "http:#x", false},
      {"ftp", Factory<TftpAddressValidator>(), "ftp://host/dir", true},
      {"ftp", Factory<TftpAddressValidator>(), "http://host/dir", false},
      {"http", Factory<ThttpAddressValidator>(), "http://host", true},
      {"http", Factory<ThttpAddressValidator>(), "HTTP://host", false},
      {"http", Factory<ThttpAddressValidator>(), "https://host", false},
      {"https", Factory<ThttpsAddressValidator>(), "https://host", true},
      {"https", Factory<ThttpsAddressValidator>(), "Https://host", false},
      {"mail", Factory<TMailValidator>(), "user@example.com", true},
      {"mail", Factory<TMailValidator>(), "user.example.com", false},
      {"mail", Factory<TMailValidator>(), "a@example.com;b@example.com", false},
  };
  for (const TCase& c : cases) {
    auto validator = c.Create(Options());
    validator->SetValue(c.Value);
    EXPECT_EQ(validator->IsValid(), c.Valid) << c.Name << ": " << c.Value;
    // The message is empty exactly when the value is valid.
    EXPECT_EQ(validator->ErrorMessage().empty(), c.Valid) << c.Name << ": " << c.Value;
  }
}

TEST(Validators, EmptyValuesAndLists) {
  struct TListCase {
    bool NotEmpty;
    const char* Value;
    bool Valid;
    const char* Message;
  };
  const TListCase cases[] = {
      {false, "", true, ""},
      {true, "", false, "empty"},
      {true, "  ", false, "empty"},
      {false, "1.1.1.1,,2.2.2.2", true, ""},
      {true, "1.1.1.1,,2.2.2.2", false, "empty"},
      {true, ",1.1.1.1", false, "empty"},
      {true, "1.1.1.1,", false, "empty"},
      {false, ",1.1.1.1", true, ""},
      {true, "1.1.1.1, 2.2.2.2", true, ""},
      {true, "1.1.1.1,x,2.2.2.2", false, "invalid"},
  };
  for (const TListCase& c : cases) {
    TValidatorOptions o = Options(c.NotEmpty);
    o.MultipleValues = true;
    auto validator = Make<TIPV4Validator>(o);
    validator->SetValue(c.Value);
    EXPECT_EQ(validator->IsValid(), c.Valid) << c.Value << " not empty " << c.NotEmpty;
    EXPECT_EQ(validator->ErrorMessage(), c.Message) << c.Value << " not empty " << c.NotEmpty;
  }

  // Without a separator list the whole text is one element; the not-empty message falls back.
  TValidatorOptions o = Options(true);
  o.NotEmptyErrorMessage.clear();
  auto validator = Make<TIPV4Validator>(o);
  validator->SetValue("1.1.1.1,2.2.2.2");
  EXPECT_FALSE(validator->IsValid());
  validator->SetValue("");
  EXPECT_EQ(validator->ErrorMessage(), "invalid");

  // A separator of several characters.
  o.MultipleValues = true;
  o.MultipleValuesSeparator = "; ";
  validator = Make<TIPV4Validator>(o);
  validator->SetValue("1.1.1.1; 2.2.2.2");
  EXPECT_TRUE(validator->IsValid());
}

TEST(Validators, ResultIsKeptUntilTheValueChanges) {
  auto validator = Make<TServerNameValidator>(Options());
  validator->SetValue("db");
  EXPECT_FALSE(validator->IsValid());
  EXPECT_EQ(validator->ErrorMessage(), "invalid");
  validator->SetValue("db1");
  EXPECT_TRUE(validator->IsValid());
  EXPECT_EQ(validator->ErrorMessage(), "");
  EXPECT_EQ(validator->GetValue(), "db1");
}

TEST(Validators, SanitizeCleansTheValueOnlyWhenAsked) {
  TValidatorOptions o = Options();
  o.SanitizeBeforeValidation = true;
  auto validator = Make<TIPV4Validator>(o);
  validator->SetValue(" 192.168.1.1x ");
  EXPECT_TRUE(validator->IsValid());
  EXPECT_EQ(validator->GetValue(), "192.168.1.1");

  o.MultipleValues = true;
  validator = Make<TIPV4Validator>(o);
  validator->SetValue("1.1.1.1, 2.2.2.2;");
  EXPECT_TRUE(validator->IsValid());
  EXPECT_EQ(validator->GetValue(), "1.1.1.1,2.2.2.2");

  // A validator without clean-up ignores the option.
  auto host = Make<TServerNameValidator>(o);
  host->SetValue(" db1 ");
  EXPECT_TRUE(host->IsValid());
  EXPECT_EQ(host->GetValue(), " db1 ");

  o.SanitizeBeforeValidation = false;
  validator = Make<TIPV4Validator>(o);
  validator->SetValue("1.1.1.1x");
  EXPECT_FALSE(validator->IsValid());
  EXPECT_EQ(validator->GetValue(), "1.1.1.1x");
}

TEST(Validators, RegExValidatorFindsAMatchAnywhere) {
  auto validator = Make<TRegExValidator>("[0-9]+", Options());
  validator->SetValue("abc123");
  EXPECT_TRUE(validator->IsValid());
  validator->SetValue("abc");
  EXPECT_FALSE(validator->IsValid());

  // The pattern's own case rule holds.
  validator = Make<TRegExValidator>("^abc$", Options());
  validator->SetValue("ABC");
  EXPECT_FALSE(validator->IsValid());

  // With NotEmpty an empty match does not count.
  validator = Make<TRegExValidator>("x*", Options(true));
  validator->SetValue("abc");
  EXPECT_FALSE(validator->IsValid());
  validator->SetValue("axc");
  EXPECT_TRUE(validator->IsValid());
  validator = Make<TRegExValidator>("x*", Options(false));
  validator->SetValue("abc");
  EXPECT_TRUE(validator->IsValid());

  auto compiled = std::make_shared<const TRegEx>("^a");
  auto shared = Make<TRegExValidator>(compiled, Options());
  shared->SetValue("ab");
  EXPECT_TRUE(shared->IsValid());

  EXPECT_THROW(Make<TRegExValidator>("(", Options()), ERegularExpressionError);
}

TEST(Validators, RegExSyntaxValidatorReportsTheCompilerMessage) {
  auto validator = Make<TRegExSyntaxValidator>("(abc");
  EXPECT_FALSE(validator->IsValid());
  EXPECT_FALSE(validator->ErrorMessage().empty());
  validator->SetValue("");
  EXPECT_TRUE(validator->IsValid());
  EXPECT_EQ(validator->ErrorMessage(), "");
  // Separators are no list here.
  validator->SetValue("a,(");
  EXPECT_FALSE(validator->IsValid());
  validator->SetValue("(a|b),c");
  EXPECT_TRUE(validator->IsValid());
}
