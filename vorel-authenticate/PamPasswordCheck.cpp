#include "PamPasswordCheck.h"

#include <security/pam_appl.h>

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace vorel {

namespace {

struct Conversation {
    const std::string* user = nullptr;
    const std::string* password = nullptr;
    int passwordPrompts = 0;
};

// Answers PAM's prompts: the password for a hidden prompt, the user name for a
// visible one (a module that asks who is signing in). Messages are only shown
// to the user by PAM-aware terminals; here they are dropped.
int converse(int count, const struct pam_message** messages, struct pam_response** responses, void* data)
{
    if (count <= 0 || !messages || !responses || !data)
        return PAM_CONV_ERR;
    auto* conversation = static_cast<Conversation*>(data);
    auto* answers = static_cast<pam_response*>(std::calloc(size_t(count), sizeof(pam_response)));
    if (!answers)
        return PAM_BUF_ERR;
    for (int i = 0; i < count; ++i) {
        const std::string* answer = nullptr;
        switch (messages[i]->msg_style) {
        case PAM_PROMPT_ECHO_OFF:
            answer = conversation->password;
            ++conversation->passwordPrompts;
            break;
        case PAM_PROMPT_ECHO_ON:
            answer = conversation->user;
            break;
        default:
            break;
        }
        if (!answer)
            continue;
        answers[i].resp = strdup(answer->c_str());
        if (!answers[i].resp) {
            for (int j = 0; j < i; ++j) {
                if (answers[j].resp) {
                    explicit_bzero(answers[j].resp, std::strlen(answers[j].resp));
                    std::free(answers[j].resp);
                }
            }
            std::free(answers);
            return PAM_BUF_ERR;
        }
    }
    *responses = answers;
    return PAM_SUCCESS;
}

// A failed password or an account PAM turns away; every other failure means
// the check itself could not be made.
bool isRefusal(int code)
{
    switch (code) {
    case PAM_AUTH_ERR:
    case PAM_CRED_INSUFFICIENT:
    case PAM_USER_UNKNOWN:
    case PAM_MAXTRIES:
    case PAM_PERM_DENIED:
    case PAM_ACCT_EXPIRED:
        return true;
    default:
        return false;
    }
}

PamCheckResult outcomeOf(int code)
{
    return isRefusal(code) ? PamCheckResult::refused : PamCheckResult::unavailable;
}

} // namespace

PamPasswordCheck::PamPasswordCheck(std::string serviceName, std::string serviceFolder)
    : m_serviceName(std::move(serviceName))
    , m_serviceFolder(std::move(serviceFolder))
{
}

PamCheckAnswer PamPasswordCheck::run(const std::string& user, const std::string& password) const
{
    if (password.empty())
        return {PamCheckResult::refused, {}};
    if (user.empty())
        return {PamCheckResult::unavailable, "the user running Vorel has no name"};

    Conversation conversation{&user, &password, 0};
    const pam_conv conv{&converse, &conversation};
    pam_handle_t* handle = nullptr;
    // Without a folder of our own, plain pam_start: it is the call that PAM
    // test harnesses (pam_wrapper) redirect to their own service folder.
    const int started = m_serviceFolder.empty()
        ? pam_start(m_serviceName.c_str(), user.c_str(), &conv, &handle)
        : pam_start_confdir(m_serviceName.c_str(), user.c_str(), &conv, m_serviceFolder.c_str(), &handle);
    if (started != PAM_SUCCESS || !handle) {
        std::string note = "PAM could not start the service \"" + m_serviceName + "\": "
            + (handle ? std::string(pam_strerror(handle, started)) : std::to_string(started));
        if (handle)
            pam_end(handle, started);
        return {PamCheckResult::unavailable, std::move(note)};
    }

    int code = pam_authenticate(handle, PAM_DISALLOW_NULL_AUTHTOK);
    PamCheckAnswer outcome{PamCheckResult::authenticated, {}};
    if (code != PAM_SUCCESS) {
        outcome.result = outcomeOf(code);
    } else if (conversation.passwordPrompts == 0) {
        // The service let the account through without its password: that
        // proves nothing about who is at the keyboard.
        outcome = {PamCheckResult::refused,
                   "PAM service \"" + m_serviceName + "\" asked for no password; not counted as authenticated"};
    } else {
        code = pam_acct_mgmt(handle, PAM_DISALLOW_NULL_AUTHTOK);
        // An expired password still proves who typed it.
        if (code != PAM_SUCCESS && code != PAM_NEW_AUTHTOK_REQD)
            outcome.result = outcomeOf(code);
    }
    if (outcome.result == PamCheckResult::unavailable)
        outcome.note = std::string("PAM failed: ") + pam_strerror(handle, code);
    pam_end(handle, code);
    return outcome;
}

std::string PamPasswordCheck::currentUserName()
{
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size_t(size > 0 ? size : 16384));
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_name)
        return {};
    return found->pw_name;
}

} // namespace vorel
