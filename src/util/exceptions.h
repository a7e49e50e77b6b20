#pragma once

#include <QString>
#include <exception>
#include <string>

// Root of every failure the program raises itself. The message is the text a
// user sees; className() is shown instead when the message is empty, so each
// derived class names itself.
class EORPAError : public std::exception {
public:
    explicit EORPAError(QString message = {}) : FMessage(std::move(message)), FUtf8(FMessage.toStdString()) {}
    ~EORPAError() override = default;

    const QString& message() const { return FMessage; }
    void setMessage(const QString& message) {
        FMessage = message;
        FUtf8 = message.toStdString();
    }
    const char* what() const noexcept override { return FUtf8.c_str(); }
    virtual const char* className() const { return "EORPAError"; }

private:
    QString FMessage;
    std::string FUtf8;
};

// Declares an exception class derived from Base that reports its own name.
#define ORPA_DECLARE_EXCEPTION(Name, Base)                                                                   \
    class Name : public Base { /* NOLINT(bugprone-macro-parentheses): a name and a base, not expressions */  \
    public:                                                                                                  \
        using Base::Base;                                                                                    \
        const char* className() const override { return #Name; }                                             \
    };

// The user chose to stop; callers unwind without reporting an error.
ORPA_DECLARE_EXCEPTION(EUserCancel, EORPAError)
ORPA_DECLARE_EXCEPTION(EConvertError, EORPAError)
ORPA_DECLARE_EXCEPTION(EFileError, EORPAError)
