/*
 * Starts each test with the English texts loaded into the sandbox, default login rights and no
 * stored database login.
 */
#include "appenvironment.h"

#include "database/loginrights.h"
#include "languagefixture.h"
#include "shell/settings.h"

namespace testsupport {

TAppEnvironment::TAppEnvironment() {
    loadEnglish(box);
    LoginRights() = TLoginRights();
    Settings().DBLogin.clear();
    Settings().DBPassword.clear();
}

} // namespace testsupport
