// The product's own sites: the account site and the documentation site.
export const ACCOUNT_SITE = 'https://app.velquist.invalid';
export const DOCS_SITE = 'https://docs.velquist.invalid';

export const PASSWORD_PAGE_URL = `${ACCOUNT_SITE}/settings/password`;
export const USER_GUIDE_URL = `${DOCS_SITE}/velquist/guide`;
