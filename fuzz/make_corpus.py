#!/usr/bin/env python3
"""Writes the fuzz targets' seed corpus from the sandbox's fixtures.

Starts quillo-sandbox on a free port, signs in as each demo seller and stores small real
answers: chat pages (a few chats each), histories, own profiles, the account list the
program would save for those sellers and the relay frames the push channel would get.
Usage: fuzz/make_corpus.py [path/to/quillo-sandbox]   (default build-tests/sandbox/quillo-sandbox)
"""
import json
import os
import pathlib
import re
import select
import subprocess
import sys
import urllib.parse
import urllib.request

ROOT = pathlib.Path(__file__).resolve().parent
CORPUS = ROOT / "corpus"
# The token the push target remembers as a subscription's; frames below echo it.
PUSH_TOKEN = "sandbox-token-5f3a9c2e"


def compact(value):
    return json.dumps(value, ensure_ascii=False, separators=(",", ":")).encode()


def write(target, name, data):
    folder = CORPUS / target
    folder.mkdir(parents=True, exist_ok=True)
    (folder / name).write_bytes(data)


def request(base, path, token=None, form=None):
    headers = {"Authorization": "Bearer " + token} if token else {}
    body = None
    if form is not None:
        body = urllib.parse.urlencode(form).encode()
        headers["Content-Type"] = "application/x-www-form-urlencoded"
    req = urllib.request.Request(base + path, data=body, headers=headers)
    try:
        with urllib.request.urlopen(req, timeout=10) as answer:
            return answer.status, answer.read()
    except urllib.error.HTTPError as refused:
        return refused.code, refused.read()


def main():
    binary = sys.argv[1] if len(sys.argv) > 1 else "build-tests/sandbox/quillo-sandbox"
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    sandbox = subprocess.Popen([binary, "--port", "0"], stdout=subprocess.PIPE, env=env)
    try:
        # The address and the seller lines come at once; nothing follows them.
        output = b""
        while select.select([sandbox.stdout], [], [], 2.0)[0]:
            chunk = os.read(sandbox.stdout.fileno(), 65536)
            if not chunk:
                break
            output += chunk
        lines = output.decode().splitlines()
        base = re.search(r"listening on (\S+)", lines[0]).group(1).rstrip("/")
        sellers = []
        for line in lines[1:]:
            parts = line.split()
            if len(parts) >= 3 and parts[1] == "/":
                sellers.append((parts[0], parts[2], "[refused]" in line))
        seeds(base, [s for s in sellers if not s[2]])
    finally:
        sandbox.terminate()
        sandbox.wait()


def seeds(base, sellers):
    accounts = []
    kinds = {}
    for n, (client_id, secret, _) in enumerate(sellers):
        status, body = request(base, "/token", form={"grant_type": "client_credentials",
                                                     "client_id": client_id, "client_secret": secret})
        if status != 200:
            continue
        token = json.loads(body)["access_token"]
        status, profile_body = request(base, "/core/v1/accounts/self", token)
        write("profile", f"profile-{n}.json", profile_body)
        profile = json.loads(profile_body)
        user = profile.get("id")
        accounts.append({"clientId": client_id, "clientSecret": secret, "accessToken": token,
                         "name": profile.get("name", f"Аккаунт {n + 1}"), "id": str(user),
                         "email": profile.get("email") or "", "phone": profile.get("phone") or "",
                         "avatar": profile.get("avatar"), "authType": "clientCredentials",
                         "isAuthorized": True, "lastActive": "2026-03-15T12:00:00.000"})

        status, page = request(base, f"/messenger/v2/accounts/{user}/chats?limit=40&offset=0"
                                      "&chat_types=u2i,u2u", token)
        chats = json.loads(page).get("chats", []) if status == 200 else []
        if not chats:
            continue
        # Three chats whose last messages differ in kind keep a page seed small but varied.
        picked, last_kinds = [], set()
        for chat in chats:
            kind = (chat.get("last_message") or {}).get("type")
            if kind not in last_kinds:
                last_kinds.add(kind)
                picked.append(chat)
        picked = (picked + [c for c in chats if c not in picked])[:3]
        write("chats", f"chats-{n}.json", compact({"chats": picked}))
        # The same page as the all-chats screen sees it, each chat named by its account.
        write("chats", f"all-chats-{n}.json",
              compact({"chats": [dict(chat, account_name=profile.get("name")) for chat in picked]}))
        # A stored chat record: one chat as the local store keeps it.
        write("store_records", f"chat-{n}.json", compact(picked[0]))

        for c, chat in enumerate(chats):
            status, history = request(base, f"/messenger/v3/accounts/{user}/chats/{chat['id']}/messages/",
                                      token)
            if status != 200:
                continue
            listed = json.loads(history).get("messages", [])
            for m in listed:
                kinds.setdefault(m.get("type"), m)
            if c == 0:
                write("messages", f"history-{n}.json", compact({"messages": listed[:4]}))
                write("messages", f"history-root-array-{n}.json", compact(listed[:2]))
                for k, m in enumerate(listed[:2]):
                    write("store_records", f"message-{n}-{k}.json", compact(m))
                last = chat.get("last_message") or {}
                text = (last.get("content") or {}).get("text", "")
                write("push", f"message-new-{n}.json", compact(
                    {"type": "message_new", "data": {"chat_id": chat["id"], "message_id": last.get("id"),
                                                     "text": text, "sender_name": profile.get("name"),
                                                     "chat_title": "Чат", "account_id": client_id}}))
    # One message of every kind the sandbox makes, under the other two keys a history may use.
    every = list(kinds.values())
    write("messages", "kinds-data.json", compact({"data": every}))
    write("messages", "kinds-result.json", compact({"result": every[::-1]}))
    if accounts:
        write("accounts", "accounts.json", compact(accounts))
        write("accounts", "account-one.json", compact(accounts[:1]))

    # The relay's own frames: its answers to a ping and to a refused subscription, a read
    # receipt, a notification, and a frame that echoes the subscription's token.
    write("push", "pong.json", compact({"type": "pong"}))
    write("push", "error.json", compact({"type": "error", "message": "subscribe refused: invalid or expired token for client"}))
    write("push", "read.json", compact({"type": "message_read", "data": {"chat_id": "u2i-1", "message_id": 7}}))
    write("push", "notification.json", compact({"type": "notification", "data": {"title": None, "body": "Новое сообщение", "chat_id": "u2i-1", "sender_name": "Мария", "account_id": 42}}))
    write("push", "echo-token.json", compact({"type": "subscribe", "event": "account_messages", "data": {"account_id": "a", "access_token": PUSH_TOKEN, "note": [{"access_token": {"x": PUSH_TOKEN}}]}}))


if __name__ == "__main__":
    main()
