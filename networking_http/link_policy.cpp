/*
 * Judges links by scheme and host, and puts every redirect of a guarded reply through the same
 * test, so a request that starts on an allowed link cannot be led off to a refused one.
 */
#include "networking_http/link_policy.h"

#include <QHostAddress>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace qarn::networking {
namespace {

bool Refuse(std::string* reason, std::string text) {
  if (reason != nullptr)
    *reason = std::move(text);
  return false;
}

}  // namespace

bool IsAllowedLink(const QUrl& url, std::string* reason) {
  if (!url.isValid() || url.isRelative())
    return Refuse(reason, "not an absolute link");
  const QString scheme = url.scheme().toLower();
  if (url.host().isEmpty())
    return Refuse(reason, "no host in the link");
  if (scheme == QLatin1String("https"))
    return true;
  if (scheme == QLatin1String("http")) {
    // Only a literal address counts: a name could resolve anywhere.
    QHostAddress address;
    if (address.setAddress(url.host()) && address.isLoopback())
      return true;
    return Refuse(reason, "plain http to a host that is not loopback");
  }
  // A scheme is letters, digits, '+', '-' and '.', so it is safe to name.
  return Refuse(reason, "scheme \"" + scheme.left(16).toStdString() + "\"");
}

void SetRedirectPolicy(QNetworkRequest& request) {
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
}

void GuardRedirects(QNetworkReply* reply) {
  // Under the user-verified policy Qt holds a redirect until redirectAllowed is emitted, so both
  // branches must answer. The reply is also the context object, which ends the connection when the
  // reply is destroyed.
  QObject::connect(reply, &QNetworkReply::redirected, reply, [reply](const QUrl& target) {
    if (IsAllowedLink(target))
      emit reply->redirectAllowed();
    else
      reply->abort();
  });
}

QUrl LinkFromText(const std::string& text) { return QUrl(QString::fromStdString(text), QUrl::TolerantMode); }

}  // namespace qarn::networking
